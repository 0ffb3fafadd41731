#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// Run-time phrase translator: the program hands it Russian texts and gets them back in the
// current interface language. All state is process-wide and used from the interface thread.
namespace vesko::i18n {

// The invisible word joiner: a text that contains it is never translated.
inline constexpr QChar kNoTranslate = QChar(0x2060);

// Installs a language; `dictionary` is the JSON text of the language's asset, or nothing.
void setupLang(const QString &code, const std::optional<QString> &dictionary);

QString currentLang();

QString tr(const QString &text);

// Formats with "%s"/"%d"/"%f" placeholders (named ones allowed); arguments are used in order.
QString trf(const QString &format, const QVariantList &args);

// Number of memoised translations (for tests and benchmarks).
qsizetype cacheSize();

} // namespace vesko::i18n
