#pragma once
// The program's own skin: one application style sheet in a flat look (blue accents, light grey
// frames, dark grey text) and a CJK font, applied once the login window shows; plus the colours
// that windows set on single controls.

#include <QColor>

class QApplication;
class QCheckBox;
class QWidget;

namespace kelvari::desktop {

namespace colours {
inline const QColor kAccent(24, 144, 255);      // focus frames, buttons, current tab
inline const QColor kFrame(217, 217, 217);      // frames of unfocused boxes
inline const QColor kText(38, 38, 38);          // typed text
inline const QColor kHint(140, 140, 140);       // hints inside and beside boxes
inline const QColor kError(255, 0, 0);          // field errors
inline const QColor kCheckText(89, 89, 89);     // check-box captions
inline const QColor kCheckBack(255, 255, 255);  // and their background
}  // namespace colours

// Loads the style sheet and the font into the application.
void ApplySkin(QApplication& application);

// The family of the CJK font used for every window ("" when none is installed).
QString SkinFontFamily();

// Check-box captions in kCheckText on kCheckBack.
void ColourCheckBox(QCheckBox* box);

// A one-pixel frame of the colour around a frame widget.
void SetFrameColour(QWidget* frame, const QColor& colour);

// "rgb(r,g,b)" for style sheets.
QString CssColour(const QColor& colour);

// Makes the resources of the desktop library available (it is a static library).
void InitialiseDesktopResources();

}  // namespace kelvari::desktop
