#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace skin {

// The kinds of controls the skin engine knows, in its own order.
enum class ControlKind {
    MainMenu,
    PopupMenu,
    Toolbar,
    Controlbar,
    Combo,
    CheckBox,
    RadioButton,
    Progress,
    Scrollbar,
    Edit,
    Button,
    BitBtn,
    SpeedButton,
    Panel,
    GroupBox,
    StatusBar,
    Tab,
    SystemMenu,
    FastReport,
};

// The engine's name of a kind ("xcButton") and its short name in a skin's
// description and in the class list ("button").
QString kindName(ControlKind kind);
QString kindShortName(ControlKind kind);
std::optional<ControlKind> kindFromShortName(const QString& name);

// Every kind except report previews: what the engine skins unless told otherwise.
std::vector<ControlKind> defaultSkinControls();

// Control classes of other libraries mapped to a kind, as "ClassName=kind".
QStringList defaultSkin3rd();

// The kind a class is skinned as by the class list: the first entry whose class
// name matches, regardless of case. Entries that do not parse are passed over.
std::optional<ControlKind> lookupSkin3rd(const QStringList& list, const QString& className);

}  // namespace skin
