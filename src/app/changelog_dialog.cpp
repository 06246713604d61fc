/*
 * Builds a modal window that shows the bundled changelog as read-only, fixed-width text, loaded
 * once while the dialog is constructed.
 */
#include "app/changelog_dialog.h"

#include "app/text_assets.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvane {

ChangelogDialog::ChangelogDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("changelog_dialog"));
    setWindowTitle(QStringLiteral("Changelog"));
    setModal(true);
    // Takes half the usable width and height, so 1920 x 1040 gives 960 x 520. primaryScreen() is
    // null when no screen is attached, and the dialog then keeps its default size.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(available.width() / 2, available.height() / 2);
    }

    auto* layout = new QVBoxLayout(this);
    auto* view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("changelog_view"));
    view->setReadOnly(true);
    QFont font(QStringLiteral("Consolas"), 9);
    font.setStyleHint(QFont::Monospace); // where Consolas is missing, another fixed-width face
    view->setFont(font);
    view->setPlainText(load_text_asset(QStringLiteral("assets/changelog.md")));
    layout->addWidget(view);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    // As the default button it also answers the Enter key.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

} // namespace tolvane
