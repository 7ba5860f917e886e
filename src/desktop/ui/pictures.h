#pragma once
// The program's small pictures, drawn at run time: the default window icon, the tick of a
// passed field, the glyphs of the frameless window's buttons, the side-bar pictures and the
// status-line dot; and pictures from bytes the service sent.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <string>

namespace kelvari::desktop {

QIcon DefaultWindowIcon();
// The program's icon (the default window icon) at one size, on a transparent square; and the same
// shapes as SVG text, the scalable icon the desktop menus use.
QImage ProgramIconImage(int size);
std::string ProgramIconSvg();
// An icon from picture bytes (PNG, JPEG, ICO, ...); a null icon when they are empty or unreadable.
QIcon IconFromBytes(const std::string& bytes);

QPixmap TickPicture(int size = 16);
QIcon CloseGlyph();
QIcon MinimiseGlyph();
// The side-bar pictures of the settings tab: 0 address book, 1 consumption, 2 plugins.
QIcon SideButtonPicture(int page);
QPixmap StatusDot(const QColor& colour);

}  // namespace kelvari::desktop
