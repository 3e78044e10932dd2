/*
 * Translates between control kinds, their two text names and class-list entries, all from one
 * constant table. Going from a kind to a name indexes the table by enum value, while going from a
 * name to a kind scans the rows. The class-list lookup leans on that scan for the part after the
 * equals sign, so a new row is at once known to every function here.
 */
#include "skin/skin_kinds.h"

#include <array>

namespace skin {

namespace {

struct KindNames {
    ControlKind kind;
    const char* engineName;
    const char* shortName;
};

// Rows must stand in the order of ControlKind, since namesOf() uses the enum value as the index:
// Combo is 4 and so must be the fifth row.
constexpr std::array<KindNames, 19> kKinds{{
    {ControlKind::MainMenu, "xcMainMenu", "mainmenu"},
    {ControlKind::PopupMenu, "xcPopupMenu", "popupmenu"},
    {ControlKind::Toolbar, "xcToolbar", "toolbar"},
    {ControlKind::Controlbar, "xcControlbar", "controlbar"},
    {ControlKind::Combo, "xcCombo", "combo"},
    {ControlKind::CheckBox, "xcCheckBox", "checkbox"},
    {ControlKind::RadioButton, "xcRadioButton", "radiobutton"},
    {ControlKind::Progress, "xcProgress", "progress"},
    {ControlKind::Scrollbar, "xcScrollbar", "scrollbar"},
    {ControlKind::Edit, "xcEdit", "edit"},
    {ControlKind::Button, "xcButton", "button"},
    {ControlKind::BitBtn, "xcBitBtn", "bitbtn"},
    {ControlKind::SpeedButton, "xcSpeedButton", "speedbutton"},
    {ControlKind::Panel, "xcPanel", "panel"},
    {ControlKind::GroupBox, "xcGroupBox", "groupbox"},
    {ControlKind::StatusBar, "xcStatusBar", "statusbar"},
    {ControlKind::Tab, "xcTab", "tab"},
    {ControlKind::SystemMenu, "xcSystemMenu", "systemmenu"},
    {ControlKind::FastReport, "xcFastReport", "fastreport"},
}};

// There is no range check, so the kind must be a declared enumerator.
const KindNames& namesOf(ControlKind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

}  // namespace

QString kindName(ControlKind kind) {
    return QString::fromLatin1(namesOf(kind).engineName);
}

QString kindShortName(ControlKind kind) {
    return QString::fromLatin1(namesOf(kind).shortName);
}

// Engine names such as "xcButton" do not match here, only short ones.
std::optional<ControlKind> kindFromShortName(const QString& name) {
    for (const KindNames& k : kKinds) {
        if (name.compare(QLatin1String(k.shortName), Qt::CaseInsensitive) == 0) {
            return k.kind;
        }
    }
    return std::nullopt;
}

std::vector<ControlKind> defaultSkinControls() {
    std::vector<ControlKind> kinds;
    for (const KindNames& k : kKinds) {
        if (k.kind != ControlKind::FastReport) {
            kinds.push_back(k.kind);
        }
    }
    return kinds;
}

QStringList defaultSkin3rd() {
    // The program's controls are Qt's own and are classified without the list;
    // these are the Qt classes that would otherwise fall under a wider kind.
    return {
        QStringLiteral("QCommandLinkButton=button"),
        QStringLiteral("QFontComboBox=combo"),
        QStringLiteral("QKeySequenceEdit=edit"),
    };
}

std::optional<ControlKind> lookupSkin3rd(const QStringList& list, const QString& className) {
    for (const QString& entry : list) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Skips an entry with no '=' (-1) or with nothing before it (0).
        if (eq <= 0) {
            continue;
        }
        if (QStringView(entry).left(eq).trimmed().compare(className, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // An unknown kind does not end the search, so a later entry for the same class can still
        // decide.
        if (auto kind = kindFromShortName(entry.mid(eq + 1).trimmed())) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace skin
