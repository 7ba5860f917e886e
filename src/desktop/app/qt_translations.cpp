/*
 * The constructor makes Chinese the default locale and installs Qt's translator when its file
 * loads; the destructor undoes both.
 */
#include "desktop/app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace kelvari::desktop {

QtTranslations::QtTranslations() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    loaded_ = translator_.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded_)
        QCoreApplication::installTranslator(&translator_);
}

QtTranslations::~QtTranslations() {
    if (loaded_)
        QCoreApplication::removeTranslator(&translator_);
    // previousLocale_ was built, as the default of that moment, before the constructor changed the
    // default.
    QLocale::setDefault(previousLocale_);
}

}  // namespace kelvari::desktop
