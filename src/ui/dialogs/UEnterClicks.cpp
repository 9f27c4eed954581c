/*
 * Turns Enter or Return on a button into a click, through an event filter that belongs to the
 * button and is deleted with it.
 */
#include "ui/dialogs/UEnterClicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class TEnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A held key clicks once. A disabled button swallows the key without a click.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
                auto *button = static_cast<QAbstractButton *>(watched);
                if (button->isEnabled())
                    button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ClickOnEnter(QAbstractButton *button)
{
    button->installEventFilter(new TEnterClicks(button));
}
