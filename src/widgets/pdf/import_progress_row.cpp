/*
 * Shows how far an import has come and lets the user ask for it to stop. A run goes through
 * start(), then advance() for a file that has been dealt with, then finish(), which hides the row
 * again. Pressing Cancel emits cancelled and changes the button, but leaves the hiding to
 * finish().
 */
#include "widgets/pdf/import_progress_row.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace tolvane {

namespace {
const QString CANCEL_TEXT = QStringLiteral("Cancel");
const QString FORMAT = QStringLiteral("%v of %m");
} // namespace

ImportProgressRow::ImportProgressRow(QWidget* parent)
    : QWidget(parent)
    , bar_(new QProgressBar(this))
    , cancel_(new QPushButton(CANCEL_TEXT, this))
{
    setObjectName(QStringLiteral("import_progress_row"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_->setObjectName(QStringLiteral("import_progress_bar"));
    bar_->setFormat(FORMAT);
    bar_->setTextVisible(true);
    bar_->setMaximumWidth(220);
    bar_->setFixedHeight(bar_->sizeHint().height());
    cancel_->setObjectName(QStringLiteral("import_cancel_button"));
    layout->addWidget(bar_);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &ImportProgressRow::_on_cancel);
    hide();
}

void ImportProgressRow::start(int total)
{
    bar_->setRange(0, total);
    bar_->setValue(0);
    bar_->setFormat(FORMAT);
    cancel_->setEnabled(true);
    cancel_->setText(CANCEL_TEXT);
    show();
}

void ImportProgressRow::advance()
{
    bar_->setValue(bar_->value() + 1);
}

void ImportProgressRow::finish()
{
    hide();
}

void ImportProgressRow::_on_cancel()
{
    // Disabled before the signal goes out, so a second press cannot emit it again; start()
    // restores the button for the next run.
    cancel_->setEnabled(false);
    cancel_->setText(QStringLiteral("Cancelling..."));
    emit cancelled();
}

} // namespace tolvane
