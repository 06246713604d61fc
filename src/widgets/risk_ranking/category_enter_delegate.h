#pragma once

#include "widgets/enter_delegate.h"

namespace tolvane {

// A single-line, spell-checked cell whose Enter commits and opens the same column of the row below,
// and on the last row just closes: it never adds a row, because the pane decides how many rows it
// has (the categories up to their limit, the criteria one per consequence level). Tab, focus loss
// and Escape behave as in every other text cell.
class CategoryEnterDelegate final : public EnterDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CategoryEnterDelegate)

public:
    explicit CategoryEnterDelegate(QObject* parent = nullptr);

protected:
    bool _on_enter(QWidget* editor) override;
};

} // namespace tolvane
