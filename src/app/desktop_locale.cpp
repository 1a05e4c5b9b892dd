#include "app/desktop_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's catalogue of its own texts; "qt_" pulls in the module catalogues (qtbase, …).
constexpr const char* kQtCatalogue = "qt";

}  // namespace

void installDesktopLocale() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Beside the executable first (a shipped client carries its own), then Qt's own folder.
    const QStringList folders = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(chinese, QString::fromLatin1(kQtCatalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}
