// SPDX-License-Identifier: MIT
#include "translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
const QString Domain = QStringLiteral("lumidex");
// A language without a translation of its own reads English more likely than Japanese.
const QString Fallback = QStringLiteral("en");

[[nodiscard]] bool isPlainC(const QString &language)
{
    return language == QLatin1String("C") || language == QLatin1String("POSIX");
}
} // namespace

QString translationsFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" LUMIDEX_TRANSLATIONS_FROM_BIN);
}

QString chooseTranslation(const QStringList &uiLanguages, const QString &folder)
{
    for (const QString &wanted : uiLanguages) {
        if (isPlainC(wanted))
            return {};
        // "ja-JP" and "ja_JP.UTF-8" both come to "ja".
        const QString language = QLocale(wanted).name().section(QLatin1Char('_'), 0, 0);
        if (QLocale(wanted).language() == QLocale::C)
            continue;
        if (QFileInfo::exists(folder + QLatin1Char('/') + Domain + QLatin1Char('_') + language + QStringLiteral(".qm")))
            return language;
    }
    return uiLanguages.isEmpty() ? QString() : Fallback;
}

void installTranslations(QCoreApplication &app, const QStringList &uiLanguages, const QString &folder)
{
    const QString chosen = chooseTranslation(uiLanguages, folder);
    if (chosen.isEmpty())
        return;
    auto *own = new QTranslator(&app);
    if (own->load(Domain + QLatin1Char('_') + chosen, folder))
        QCoreApplication::installTranslator(own);
    else
        delete own;
    // Qt's dialogs (the save-file dialog, message box buttons) in the user's own language.
    auto *qt = new QTranslator(&app);
    if (qt->load(QLocale(uiLanguages.constFirst()), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

bool isPlainCLocale(const QString &locale)
{
    // "C.UTF-8", "POSIX@euro": the codeset and the modifier do not make it another language.
    return isPlainC(locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0));
}

QStringList environmentUiLanguages()
{
    QString messages;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = qEnvironmentVariable(variable);
        if (!messages.isEmpty())
            break;
    }
    if (messages.isEmpty() || isPlainCLocale(messages))
        return {QStringLiteral("C")};
    return QLocale::system().uiLanguages();
}

void installTranslations(QCoreApplication &app)
{
    installTranslations(app, environmentUiLanguages(), translationsFolder());
}
