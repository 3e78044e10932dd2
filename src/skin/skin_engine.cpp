/*
 * Skins widgets from an event filter on the whole application. eventFilter sends menus to skinMenu
 * and other top-level windows to skinWindow, which sets the frame painter and walks the children
 * through skinControl. A menu or control gets its kind from kindOf, must have that kind listed in
 * the settings, and then takes the skin's style sheet for it. A property on each skinned widget
 * marks it as done, so repeated events do not style it again. The filter lets every event through.
 */
#include "skin/skin_engine.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "platform/frame/box_frame.h"
#include "platform/frame/framed_window.h"
#include "skin/skin_frame_painter.h"

namespace skin {

namespace {
// The mark is kept on the widget itself, so it goes when the widget does and the engine needs no
// list of its own.
const char* const kSkinned = "skinApplied";
}

SkinEngine::SkinEngine(std::shared_ptr<const Skin> skin, SkinSettings settings, QObject* parent)
    : QObject(parent),
      skin_(std::move(skin)),
      painter_(std::make_shared<SkinFramePainter>(skin_)),
      settings_(std::move(settings)) {}

SkinEngine::~SkinEngine() {
    // The application object may be gone already when the engine is destroyed late, hence the test
    // here and below.
    if (watching_ && qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    // Windows that outlive the engine go back to the standard frame.
    if (qApp != nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* framed = qobject_cast<platform::FramedWindow*>(w);
                framed != nullptr && &framed->framePainter() == painter_.get()) {
                framed->setFramePainter(nullptr);
            }
        }
    }
}

void SkinEngine::start() {
    if (!watching_) {
        watching_ = true;
        qApp->installEventFilter(this);
    }
}

bool SkinEngine::isDisabledByTag(const QObject* object) const {
    const QVariant tag = object->property("Tag");
    // With a disable tag of 99, tags 99, 199 and 1099 all match. A missing property would read as
    // 0, so without isValid() a disable tag of 0 would match every untagged widget.
    return tag.isValid() && tag.toInt() % 100 == settings_.disableTag;
}

bool SkinEngine::isExempt(const QWidget* widget) {
    // parentWidget() leads across window borders too, so a dialog opened by an exempt window is
    // exempt as well.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->property("skinExempt").toBool()) {
            return true;
        }
    }
    return false;
}

bool SkinEngine::isSkinned(const QWidget* widget) {
    return widget->property(kSkinned).toBool();
}

bool SkinEngine::wantsKind(ControlKind kind) const {
    return std::find(settings_.controls.begin(), settings_.controls.end(), kind) !=
           settings_.controls.end();
}

bool SkinEngine::wantsWindow(const QWidget* window) const {
    if (isExempt(window) || isDisabledByTag(window)) {
        return false;
    }
    const bool dialog = qobject_cast<const QDialog*>(window) != nullptr;
    switch (settings_.formtype) {
        case TSkinFormtype::sfOnlyThisForm:
            // ownForm turns null when its window is destroyed; from then on no window matches.
            return window == settings_.ownForm;
        case TSkinFormtype::sfDialog:
            return dialog;
        case TSkinFormtype::sfMainform:
            return true;
    }
    return false;
}

std::optional<ControlKind> SkinEngine::kindOf(const QWidget* w) const {
    // The class list is asked first, so an entry there overrides the kind that the base class
    // would give.
    if (auto kind =
            lookupSkin3rd(settings_.skin3rd, QString::fromLatin1(w->metaObject()->className()))) {
        return kind;
    }
    if (const auto* menu = qobject_cast<const QMenu*>(w)) {
        // The system menu of a frame, whichever window it belongs to.
        const bool systemMenu = menu->objectName() == QLatin1String("SystemMenu");
        return systemMenu ? ControlKind::SystemMenu : ControlKind::PopupMenu;
    }
    if (qobject_cast<const QMenuBar*>(w))
        return ControlKind::MainMenu;
    if (qobject_cast<const QToolBar*>(w))
        return ControlKind::Toolbar;
    if (qobject_cast<const QDockWidget*>(w))
        return ControlKind::Controlbar;
    if (qobject_cast<const QComboBox*>(w))
        return ControlKind::Combo;
    if (qobject_cast<const QCheckBox*>(w))
        return ControlKind::CheckBox;
    if (qobject_cast<const QRadioButton*>(w))
        return ControlKind::RadioButton;
    if (qobject_cast<const QProgressBar*>(w))
        return ControlKind::Progress;
    if (qobject_cast<const QScrollBar*>(w))
        return ControlKind::Scrollbar;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return ControlKind::Edit;
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->icon().isNull() ? ControlKind::Button : ControlKind::BitBtn;
    if (qobject_cast<const QToolButton*>(w))
        return ControlKind::SpeedButton;
    if (qobject_cast<const QGroupBox*>(w))
        return ControlKind::GroupBox;
    if (qobject_cast<const QStatusBar*>(w))
        return ControlKind::StatusBar;
    if (qobject_cast<const QTabBar*>(w) || qobject_cast<const QTabWidget*>(w))
        return ControlKind::Tab;
    // An exact match, not a cast: labels, scroll areas and other Qt classes derive from QFrame and
    // would all count as panels.
    if (w->metaObject() == &QFrame::staticMetaObject)
        return ControlKind::Panel;
    return std::nullopt;
}

void SkinEngine::skinControl(QWidget* control) {
    if (isSkinned(control) || isDisabledByTag(control)) {
        return;
    }
    const auto kind = kindOf(control);
    if (!kind || !wantsKind(*kind)) {
        return;
    }
    const auto style = skin_->styles.find(*kind);
    if (style == skin_->styles.end()) {
        return;
    }
    // The mark is set only once a style has been found, so a control turned down above is looked
    // at again at the window's next showing.
    control->setProperty(kSkinned, true);
    control->setStyleSheet(style->second);
}

void SkinEngine::skinChildren(QWidget* parent) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Nested windows get events of their own and are skinned there. Testing the child's own
        // property is enough, since the walk does not descend below an exempt widget.
        if (w == nullptr || w->isWindow() || w->property("skinExempt").toBool()) {
            continue;
        }
        skinControl(w);
        // The children are visited even when the control itself was passed over, so a disable tag
        // covers one control and not what lies inside it.
        skinChildren(w);
    }
}

void SkinEngine::skinWindow(QWidget* window) {
    if (!wantsWindow(window)) {
        return;
    }
    // Frame and box style are set once for a window, while the walk at the end repeats with each
    // call.
    if (!isSkinned(window)) {
        window->setProperty(kSkinned, true);
        if (auto* framed = qobject_cast<platform::FramedWindow*>(window)) {
            framed->setFramePainter(painter_);
        }
        if (qobject_cast<QMessageBox*>(window) != nullptr) {
            platform::BoxFrame::attach(window, painter_);
            if (!skin_->messageBoxStyle.isEmpty()) {
                window->setStyleSheet(skin_->messageBoxStyle);
            }
        }
    }
    // Controls added since the last showing (a box adds its default button as it
    // is shown) are skinned as well; those already skinned are passed over.
    skinChildren(window);
}

void SkinEngine::skinMenu(QMenu* menu) {
    if (isSkinned(menu) || isExempt(menu) || isDisabledByTag(menu) ||
        isDisabledByTag(menu->menuAction())) {
        return;
    }
    const auto kind = kindOf(menu);
    if (!kind || !wantsKind(*kind)) {
        return;
    }
    // The menu window and its items are one style sheet.
    auto style = skin_->styles.find(*kind);
    if (style == skin_->styles.end()) {
        // A system menu without a style of its own takes that of the popup menus.
        style = skin_->styles.find(ControlKind::PopupMenu);
    }
    if (style == skin_->styles.end()) {
        return;
    }
    menu->setProperty(kSkinned, true);
    menu->setStyleSheet(style->second);
}

bool SkinEngine::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sees every event of the application's widgets, so the cheap test of the type
    // comes first. WindowActivate also catches windows that were shown before start() was called.
    if ((type != QEvent::Polish && type != QEvent::Show && type != QEvent::WindowActivate) ||
        !watched->isWidgetType()) {
        return false;
    }
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) {
        return false;
    }
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        // A menu is sized as it is polished, just before it opens.
        if (type == QEvent::Polish) {
            skinMenu(menu);
        }
        return false;
    }
    // Combo box lists, tooltips and similar short-lived windows end here.
    if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) {
        return false;
    }
    // A message box gets its frame while it is built, before it is sized and mapped.
    if (type == QEvent::Polish && qobject_cast<QMessageBox*>(w) == nullptr) {
        return false;
    }
    skinWindow(w);
    return false;
}

}  // namespace skin
