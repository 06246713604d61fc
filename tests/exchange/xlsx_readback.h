#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::test {

// Reads a written workbook back from its parts (libzip + pugixml), independently of the writer.
class XlsxReadback
{
public:
    explicit XlsxReadback(const QString& path);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QStringList sheet_names() const { return names_; }

    // The cell's text as a reader shows it (_xHHHH_ decoded), or its number as written; empty when
    // the cell is absent.
    QString text(const QString& sheet, const QString& cell) const;
    bool has_cell(const QString& sheet, const QString& cell) const;
    bool is_number(const QString& sheet, const QString& cell) const;
    // The texts of one row from column A up to its last cell.
    QStringList row(const QString& sheet, int row) const;
    int last_row(const QString& sheet) const;

    struct Style
    {
        bool bold = false;
        bool italic = false;
        double size = 0;
        QString font_color; // ARGB, empty for none
        QString fill;       // ARGB of a solid fill, empty for none
        bool wrap = false;
        bool top = false;
        QString number_format; // "@" for text
    };
    Style style(const QString& sheet, const QString& cell) const;

    QString frozen_at(const QString& sheet) const;  // topLeftCell of a frozen pane, empty for none
    QString autofilter(const QString& sheet) const; // its ref, empty for none
    double column_width(const QString& sheet, int column) const; // 1-based; 0 when not set
    double row_height(const QString& sheet, int row) const;      // 0 when not set
    // Pixel size of the first image anchored on the sheet; (0, 0) for none.
    QPair<int, int> image_size(const QString& sheet) const;
    int image_count(const QString& sheet) const;
    QByteArray part(const QString& name) const;

private:
    struct Sheet
    {
        QString part;
        QByteArray xml;
    };
    QString error_;
    QString path_;
    QStringList names_;
    QHash<QString, Sheet> sheets_;
    QStringList shared_;
    QByteArray styles_;
};

QString decode_xlsx_escapes(const QString& text);

} // namespace tolvane::test
