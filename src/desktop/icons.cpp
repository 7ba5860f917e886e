// kelvari-icons: writes the program's icon for the desktop's icon theme, as the build installs it:
// OUT/hicolor/NxN/apps/kelvari.png for each size and OUT/hicolor/scalable/apps/kelvari.svg.
// Shapes on an image need no application object and no screen.

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>

#include "desktop/ui/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvari-icons OUT\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = folder + QStringLiteral("/kelvari.png");
        if (!QDir().mkpath(folder) || !kelvari::desktop::ProgramIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "kelvari-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString folder = out + QStringLiteral("/scalable/apps");
    QFile svg(folder + QStringLiteral("/kelvari.svg"));
    const std::string text = kelvari::desktop::ProgramIconSvg();
    if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        std::fprintf(stderr, "kelvari-icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
