#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::test {

// Writes small .xlsx packages by hand (libzip and literal XML), the way different writers do: with
// shared strings or inline strings, formula cells with or without a cached value, dates as styled
// serial numbers. Independent of the reader under test.
class XlsxBuilder
{
public:
    enum class Strings { Shared, Inline };
    // Cell styles the builder's styles.xml defines.
    enum Style { Plain = 0, BuiltinDate = 1, CustomDateTime = 2, CustomTime = 3, Percent = 4 };

    explicit XlsxBuilder(Strings strings = Strings::Shared) : strings_(strings) {}

    // Starts a new worksheet; later cells go there.
    XlsxBuilder& sheet(const QString& name);
    // A chart sheet: listed in the workbook but holding no cells.
    XlsxBuilder& chart_sheet(const QString& name);
    XlsxBuilder& text(const QString& ref, const QString& value);
    // The value as written in <v>, e.g. "5", "5.0", "1.5E-3".
    XlsxBuilder& number(const QString& ref, const QString& value, Style style = Plain);
    XlsxBuilder& boolean(const QString& ref, bool value);
    // A formula; with a cached value of type str (text) or n (number), or none at all.
    XlsxBuilder& formula(const QString& ref, const QString& formula, const std::optional<QString>& cached,
                         bool cached_is_text = false);
    // Any cell XML, for odd writers (e.g. "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>").
    XlsxBuilder& raw_cell(const QString& ref, const QString& xml);
    // A table of texts from row `first_row`, column A onwards; texts that read as numbers are written
    // as numbers and empty texts are left out.
    XlsxBuilder& rows(int first_row, const QList<QStringList>& rows);

    XlsxBuilder& date1904(bool on = true);
    XlsxBuilder& macro_enabled(bool on = true); // the .xlsm content type
    XlsxBuilder& absolute_targets(bool on = true);
    XlsxBuilder& prefixed_namespaces(bool on = true); // <x:worksheet> and friends
    XlsxBuilder& omit_cell_references(bool on = true);
    // Replaces (or adds) a part of the package verbatim.
    XlsxBuilder& part(const QString& name, const QByteArray& content);

    QByteArray bytes() const;
    bool save(const QString& path) const;

private:
    struct Cell
    {
        int column = 0;
        QString xml;
    };
    struct Sheet
    {
        QString name;
        bool chart = false;
        QMap<int, QList<Cell>> rows;
    };
    Sheet& current();
    void add(const QString& ref, const QString& xml);
    int shared_index(const QString& value);
    QMap<QString, QByteArray> parts() const;

    Strings strings_;
    QList<Sheet> sheets_;
    QStringList shared_;
    QMap<QString, QByteArray> overrides_;
    bool date1904_ = false;
    bool macro_ = false;
    bool absolute_ = false;
    bool prefixed_ = false;
    bool no_refs_ = false;
};

// A worksheet laid out like a study export: a header row (default 9) and one row per map of field
// key to text below it, each key in its default column (node_name in I, cause in T, ...). Texts that
// read as numbers are written as numbers; with `formulas` every cell is a formula with its cached
// value, as a workbook saved by a spreadsheet program.
using ImportRow = QMap<QString, QString>;
XlsxBuilder study_workbook(const QList<ImportRow>& rows, XlsxBuilder::Strings strings = XlsxBuilder::Strings::Shared,
                           bool formulas = false, int header_row = 9, const QString& sheet = QStringLiteral("HAZOP Export"));

// Writes a zip holding the given entries (name -> bytes), stored or deflated; for packages the
// builder cannot describe (bombs, encrypted entries, .xlsb).
QByteArray make_zip(const QMap<QString, QByteArray>& entries, bool encrypt = false);

} // namespace tolvane::test
