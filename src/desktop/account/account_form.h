#pragma once
// What the account windows (registration, password recovery and change) share: a validated row
// of caption, box, marker, message and tick laid out on a grid, the agent's window icon and the
// text of a box with every blank taken out.

#include <QIcon>
#include <QString>

#include "desktop/ui/field_feedback.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace kelvari::startup {
class AgentRecord;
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
QIcon AgentWindowIcon(const startup::AgentRecord& agent);

// The text without any blank, inside or around.
QString WithoutBlanks(const QString& text);

}  // namespace kelvari::desktop
