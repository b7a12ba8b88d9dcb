// SPDX-License-Identifier: MIT
// The programs' languages: Qt's translators for the user's UI languages. The program's own
// texts are the Japanese status texts and English messages; a translation shows them all in
// one language.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Where the programs' .qm files are: beside the program's folder, installed or built.
[[nodiscard]] QString translationsFolder();

// The translation to load for `uiLanguages` (most wanted first), as a locale name such as
// "en" or "ja"; empty for the program's own texts (C and POSIX).
[[nodiscard]] QString chooseTranslation(const QStringList &uiLanguages, const QString &folder);

// The UI languages the environment asks for, most wanted first. gettext's rule: under the C or
// POSIX locale (also with a codeset, C.UTF-8, or with none of LC_ALL, LC_MESSAGES and LANG
// set) LANGUAGE is ignored and the answer is "C", the program's own texts.
[[nodiscard]] QStringList environmentUiLanguages();
// Whether a locale name, as LC_ALL and LANG hold it, is the C or POSIX locale.
[[nodiscard]] bool isPlainCLocale(const QString &locale);

// Installs the program's translation and Qt's own for the user's UI languages.
void installTranslations(QCoreApplication &app, const QStringList &uiLanguages, const QString &folder);
void installTranslations(QCoreApplication &app);
