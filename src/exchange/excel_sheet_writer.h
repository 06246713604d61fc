#pragma once

#include "excel_sheet_rows.h"
#include "xlsx_book.h"

#include <QHash>
#include <QPair>

#include <optional>

namespace tolvane {

// What the sheet writers share inside one workbook: the book and the formats of its fixed styles.
class ExcelSheetWriter
{
public:
    explicit ExcelSheetWriter(XlsxBook& book);

    XlsxBook& book() { return book_; }
    lxw_format* header() const { return header_; }
    lxw_format* title() const { return title_; }     // bold 12 pt
    lxw_format* section() const { return section_; } // bold italic
    lxw_format* label() const { return label_; }     // bold, top
    lxw_format* data(bool wrap, bool text) const { return data_[wrap][text]; }
    // A cell filled with a stored colour ("#RRGGBB") and written in its contrast colour; the plain
    // data format when the colour is not six hexadecimal digits.
    lxw_format* filled(const QString& color, bool wrap);

    // A header row: one styled cell per text (empty ones too).
    void write_header(lxw_worksheet* sheet, int row, const QStringList& headers);

private:
    XlsxBook& book_;
    lxw_format* header_;
    lxw_format* title_;
    lxw_format* section_;
    lxw_format* label_;
    lxw_format* data_[2][2];
    QHash<QPair<QString, bool>, lxw_format*> filled_; // by stored colour text and wrap
};

struct RiskRow;

// The Review sheet's cells of register rows. Each severity colour is worked out once: a study has a
// handful of severities and tens of thousands of rated rows.
class ReviewRowCells
{
public:
    // Fills `cells` with the row's ten cells; gives the fills of its Before and After severities
    // ("#RRGGBB", empty for none).
    QPair<QString, QString> fill(const RiskRow& row, SheetRow& cells);

private:
    QString color_of(const std::optional<QString>& stored);
    QHash<QString, QString> known_;
};


} // namespace tolvane
