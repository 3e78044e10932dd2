/*
 * Turns a plain Enter key press on a focused, enabled button into an animated click.
 */
#include "platform/keyboard_rules.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace platform {

bool KeyboardRules::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that bit is ignored; Ctrl+Enter and the like
    // pass through.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->hasFocus() || !button->isEnabled()) {
        return false;
    }
    // A held key clicks once; its repeats are swallowed.
    if (!key->isAutoRepeat()) {
        button->animateClick();
    }
    return true;
}

}  // namespace platform
