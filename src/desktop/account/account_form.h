#pragma once
// What the account windows (registration, password recovery and change) share: a validated row
// of caption, box, marker, message and tick laid out on a grid, the agent's window icon, the
// text of a box with every blank taken out, and forgetting the remembered password once the
// service has changed it.

#include <QIcon>
#include <QString>

#include "desktop/account/field_feedback.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace kelvari::app {
class ConfigStore;
}
namespace kelvari::startup {
class AppGlobals;
}

namespace kelvari::desktop {

struct FieldRow {
    QLineEdit* box = nullptr;
    QLabel* marker = nullptr;
    QLabel* message = nullptr;
    QLabel* tick = nullptr;
    ValidatedField* field = nullptr;
};

// Puts caption, box, a red "*" marker, the message label (showing `hint`) and the tick picture
// (in the marker's cell: one of them shows at a time) on row `row` of the grid; the field
// belongs to `owner`.
FieldRow AddFieldRow(QGridLayout* grid, int row, const QString& caption, const char* boxName,
                     const char* messageName, const char* tickName, const QString& hint,
                     ValidatedField::Rule rule, QObject* owner);

// The agent's icon picture, or the program's own when the agent has none.
QIcon AgentWindowIcon(const startup::AppGlobals& globals);

// The text without any blank, inside or around.
QString WithoutBlanks(const QString& text);

// The service ended the sessions of the old password: the one remembered in section login no
// longer logs in, so it is removed from Config.ini (the account name stays).
void ForgetRememberedPassword(app::ConfigStore& config);

}  // namespace kelvari::desktop
