/*
 * Builds a modal window of four tabs: an information page, two text notices and a browser over the
 * LICENSES folder. The constructor assembles the tabs through the build methods, and the licence
 * tree is filled once, by a recursive walk of the disk. Text files get their path stored on their
 * tree item under PATH_ROLE, and that path links the parts: a click uses it to fill the preview,
 * and the external viewer button reads it from the current item. Folders, other files and error
 * rows carry no path, so both handlers treat them as not viewable.
 */
#include "app/about_dialog.h"

#include "app/text_assets.h"
#include "core/paths.h"
#include "core/version.h"

#include <QDate>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tolvane {

namespace {

namespace fs = std::filesystem;

// Data role, on column 0, under which a tree item keeps the full path of its file. An item without
// it reads back as an empty string, which the handlers take as "nothing to show".
constexpr int PATH_ROLE = Qt::UserRole;

QFont listing_font()
{
    QFont font(QStringLiteral("Consolas"), 9);
    font.setStyleHint(QFont::Monospace); // where Consolas is missing, another fixed-width face
    return font;
}

QLabel* centred_label(const QString& text, QWidget* parent, bool word_wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(word_wrap);
    return label;
}

// Goes through UTF-16 because on Windows a narrow string would be read in the local code page and
// could lose characters of the path. from_fs_path is the way back.
fs::path to_fs_path(const QString& path)
{
    return fs::path(path.toStdU16String());
}

QString from_fs_path(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// System error texts come in the local 8-bit encoding, so they are not read as UTF-8.
QString error_message(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// One directory entry, already converted to Qt strings. is_folder is false as well when the type
// could not be read, so such an entry is listed like a file and not descended into.
struct FolderEntry
{
    QString name;
    QString path;
    bool is_folder;
};

// The folder's entries sorted by name. Stops at the first failure, keeping what was read;
// `error` then holds the reason.
std::vector<FolderEntry> list_folder(const QString& folder, std::error_code& error)
{
    std::vector<FolderEntry> entries;
    // With an error code passed in, a folder that cannot be opened sets the error and gives an end
    // iterator instead of throwing, so the result is then empty.
    fs::directory_iterator it(to_fs_path(folder), error);
    // increment(error) is used because ++it would throw on a read failure. The loop tests the
    // error first and so ends right after a failed step.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code type_error;
        // The type check has an error code of its own. Sharing `error` would let one unreadable
        // entry end the whole listing.
        const bool is_folder = it->is_directory(type_error);
        entries.push_back({from_fs_path(it->path().filename()), from_fs_path(it->path()), is_folder && !type_error});
    }
    // Directory iteration has no defined order. The comparison is by character code, so "Zlib"
    // comes before "alpha".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// A null parent makes a top-level row. Either way the new item belongs to the tree or to its
// parent item, so callers do not delete it.
QTreeWidgetItem* add_item(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name, const QString& type)
{
    const QStringList columns{name, type};
    return parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(tree, columns);
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(QStringLiteral("About Tolvane"));
    setModal(true);
    resize(800, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("about_tabs"));
    tabs->addTab(_build_info_tab(), QStringLiteral("Application Information"));
    tabs->addTab(_build_text_tab(QStringLiteral("LICENSES/PRIVACY_NOTICE.md"), QStringLiteral("privacy_view")),
                 QStringLiteral("Privacy Notice"));
    tabs->addTab(_build_text_tab(QStringLiteral("LICENSES/THIRD_PARTY_NOTICES.md"), QStringLiteral("notices_view")),
                 QStringLiteral("Third Party Notices"));
    tabs->addTab(_build_licenses_tab(), QStringLiteral("Licenses"));
    layout->addWidget(tabs);
    layout->addSpacing(8);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    // As the default button it also answers the Enter key.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

QWidget* AboutDialog::_build_info_tab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("info_tab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(8);

    const QPixmap logo(resource_path(QStringLiteral("assets/Nimbologo.jpg")));
    // An image that is missing or cannot be read gives a null pixmap. The tab is then built
    // without a logo instead of with an empty label.
    if (!logo.isNull()) {
        auto* logo_label = new QLabel(tab);
        logo_label->setObjectName(QStringLiteral("about_logo"));
        // The height follows from the width, so an 800 x 400 picture becomes 200 x 100.
        logo_label->setPixmap(logo.scaledToWidth(200, Qt::SmoothTransformation));
        logo_label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(logo_label);
    }
    layout->addSpacing(4);

    auto* name = centred_label(QStringLiteral("Tolvane Safety Review Manager"), tab);
    QFont name_font = name->font();
    name_font.setPointSize(13);
    name_font.setBold(true);
    name->setFont(name_font);
    layout->addWidget(name);
    layout->addWidget(centred_label(QStringLiteral("Version %1").arg(QLatin1StringView(VERSION)), tab));
    layout->addSpacing(8);
    layout->addWidget(centred_label(
        QStringLiteral("A safety review management tool\nfor organising projects, nodes, and actions."), tab, true));
    layout->addSpacing(8);
    layout->addWidget(centred_label(
        QStringLiteral("Remember: Tolvane records the team's findings. It does not perform hazard analysis."), tab,
        true));
    layout->addWidget(centred_label(
        QStringLiteral("Tolvane is a documentation tool only. All content reflects data entered\n"
                       "by users and must be independently verified by qualified safety personnel."),
        tab, true));
    layout->addSpacing(8);
    // The year is read from the clock when the dialog is built, so it moves on without a new
    // build.
    layout->addWidget(centred_label(
        QStringLiteral("\u00A9 %1 The Tolvane authors. All rights reserved.").arg(QDate::currentDate().year()), tab));
    layout->addSpacing(20);
    // The stretch takes up the spare height and keeps the labels together at the top.
    layout->addStretch(1);
    return tab;
}

// Used for both notices. The text is loaded once, while the dialog is being built; object_name
// gives the view a name by which it can be found.
QWidget* AboutDialog::_build_text_tab(const QString& rel_path, const QString& object_name)
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* view = new QPlainTextEdit(tab);
    view->setObjectName(object_name);
    view->setReadOnly(true);
    view->setFont(listing_font());
    view->setPlainText(load_text_asset(rel_path));
    layout->addWidget(view);
    return tab;
}

// Sets licenses_tree_ and license_view_, which the populate, show and open methods use without a
// null check. None of them may run before this one has created both widgets.
QWidget* AboutDialog::_build_licenses_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* splitter = new QSplitter(Qt::Horizontal, tab);
    licenses_tree_ = new QTreeWidget(splitter);
    licenses_tree_->setObjectName(QStringLiteral("licenses_tree"));
    licenses_tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type")});
    licenses_tree_->setColumnWidth(0, 280);
    license_view_ = new QPlainTextEdit(splitter);
    license_view_->setObjectName(QStringLiteral("license_view"));
    license_view_->setReadOnly(true);
    license_view_->setFont(listing_font());
    license_view_->setPlainText(QStringLiteral("Select a text file in the tree to preview its contents here."));
    splitter->addWidget(licenses_tree_);
    splitter->addWidget(license_view_);
    layout->addWidget(splitter, 1);

    auto* open_external = new QPushButton(QStringLiteral("Open in external viewer"), tab);
    open_external->setObjectName(QStringLiteral("open_external_button"));
    layout->addWidget(open_external);

    // Needs the tree to exist already. The rows are in place before any click is connected.
    _populate_licenses_tree();
    connect(licenses_tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { _show_license_item(item); });
    connect(open_external, &QPushButton::clicked, this, &AboutDialog::_open_current_license_externally);
    return tab;
}

// Problems are shown as a row of type "Error" in the tree, so the tab still opens when the folder
// is missing or unreadable.
void AboutDialog::_populate_licenses_tree()
{
    const QString root = resource_path(QStringLiteral("LICENSES"));
    if (!QFileInfo(root).isDir()) {
        add_item(licenses_tree_, nullptr, QStringLiteral("LICENSES folder not found"), QStringLiteral("Error"));
        return;
    }
    std::error_code error;
    const std::vector<FolderEntry> entries = list_folder(root, error);
    // For the root folder a partial listing is dropped and the error row is shown alone.
    // Subfolders behave differently: they keep the entries read before a failure.
    if (error) {
        add_item(licenses_tree_, nullptr, QStringLiteral("Error: %1").arg(error_message(error)), QStringLiteral("Error"));
        return;
    }
    // Only the component folders are listed; files lying directly in LICENSES have their own tabs.
    for (const FolderEntry& entry : entries) {
        if (!entry.is_folder)
            continue;
        QTreeWidgetItem* folder = add_item(licenses_tree_, nullptr, entry.name, QStringLiteral("Folder"));
        _add_folder_children(folder, entry.path);
    }
}

// Walks a folder depth first and calls itself for each subfolder. For a folder holding "sub",
// "LICENSE.txt" and "logo.png", it adds a Folder row with its own children, a Text row with a path
// if is_license_text_file accepts the name, and a plain File row.
void AboutDialog::_add_folder_children(QTreeWidgetItem* parent, const QString& folder)
{
    std::error_code error; // a folder that cannot be read keeps what was listed
    for (const FolderEntry& entry : list_folder(folder, error)) {
        if (entry.is_folder) {
            QTreeWidgetItem* child = add_item(licenses_tree_, parent, entry.name, QStringLiteral("Folder"));
            _add_folder_children(child, entry.path);
        } else if (is_license_text_file(entry.name)) {
            QTreeWidgetItem* child = add_item(licenses_tree_, parent, entry.name, QStringLiteral("Text"));
            // This is the one place where a path is stored, so it decides what can be previewed or
            // opened.
            child->setData(0, PATH_ROLE, entry.path);
        } else {
            add_item(licenses_tree_, parent, entry.name, QStringLiteral("File"));
        }
    }
}

void AboutDialog::_show_license_item(QTreeWidgetItem* item)
{
    const QString path = item ? item->data(0, PATH_ROLE).toString() : QString();
    // The file is looked up again at the click, because it may have been removed since the tree
    // was filled.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        license_view_->setPlainText(QStringLiteral("This item is not a viewable text file."));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        license_view_->setPlainText(QStringLiteral("Error reading file:\n%1").arg(file.errorString()));
        return;
    }
    // Invalid UTF-8 sequences become replacement characters.
    license_view_->setPlainText(QString::fromUtf8(file.readAll()));
}

// Works on the tree's current item, not on the text in the preview. With no current item, a row
// without a path or a file that is gone, it does nothing and shows no message.
void AboutDialog::_open_current_license_externally()
{
    const QTreeWidgetItem* item = licenses_tree_->currentItem();
    const QString path = item ? item->data(0, PATH_ROLE).toString() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tolvane
