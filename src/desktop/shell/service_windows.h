#pragma once
// The main window's ways into the top-up, the notices, the release notes and the about window:
// the menu items "关于我们(&A)" and "账户充值(&U)", 时钟2's ticks and the -N release notes.

namespace kelvari::desktop {

struct DesktopServices;
class MainWindow;

// Connects `window`'s signals to the windows that answer them; the notice display lives with
// the main window.
void ConnectServiceWindows(DesktopServices& services, MainWindow* window);

}  // namespace kelvari::desktop
