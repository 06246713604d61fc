#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane {

// Help > About: the program's identity, its privacy notice, and the notices and licence files of
// the components it is built with.
class AboutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    explicit AboutDialog(QWidget* parent = nullptr);

private:
    QWidget* _build_info_tab();
    QWidget* _build_text_tab(const QString& rel_path, const QString& object_name);
    QWidget* _build_licenses_tab();
    void _populate_licenses_tree();
    void _add_folder_children(QTreeWidgetItem* parent, const QString& folder);
    void _show_license_item(QTreeWidgetItem* item);
    void _open_current_license_externally();

    QTreeWidget* licenses_tree_ = nullptr;
    QPlainTextEdit* license_view_ = nullptr;
};

} // namespace tolvane
