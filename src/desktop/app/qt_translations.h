#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialogs, the context menus of
// edit boxes) in Chinese. The program's own texts are Chinese whatever the system's language,
// so Qt's are always loaded for zh_CN, and Qt's locale-dependent widgets (the file dialog's
// dates, for one) follow it too. Lives as long as the application object; removes its
// translator and gives the locale back when it goes.

#include <QLocale>
#include <QTranslator>

namespace kelvari::desktop {

class QtTranslations {
public:
    // Loads qtbase_zh_CN from Qt's translations folder (Debian: qt6-translations-l10n) and
    // installs it.
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // False when the translation file was not found: Qt's texts stay English.
    bool Loaded() const { return loaded_; }

private:
    QLocale previousLocale_;
    QTranslator translator_;
    bool loaded_ = false;
};

}  // namespace kelvari::desktop
