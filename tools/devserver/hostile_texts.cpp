#include "devserver/hostile_texts.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <mutex>

namespace devserver {

namespace {

// A text of at most this many bytes once the answer's budget is spent.
constexpr qsizetype kShortBytes = 4096;

// Values the client reads as a fixed set of symbols, though they are not ASCII.
bool keptKey(const std::string& key) { return key == "reactionType" || key == "emoji"; }

// The lines the filler cycles through: each script on a long line of its own, mixed lines,
// a word with no break point, blank lines and a CR LF.
const QStringList& fillerLines() {
    static const QStringList lines = [] {
        const QString cjk = QStringLiteral("这是一段很长的中文文本用于检验界面在极端数据下是否仍然可读，");
        const QString latin = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
        const QString arabic = QStringLiteral("هذا نص عربي طويل لاختبار الاتجاه من اليمين إلى اليسار ");
        const QString emoji = QStringLiteral("😀🎉👍🏽👨‍👩‍👧‍👦🇨🇳🧪");
        const QString mixed = QStringLiteral("混合 Mixed مختلط 😀 テキスト 한국어 Ελληνικά ");
        QStringList built;
        built << cjk.repeated(40) << latin.repeated(30) << arabic.repeated(20) << emoji.repeated(60)
              << QStringLiteral("Unbreakable").repeated(200) << QString() << mixed.repeated(50)
              << QStringLiteral("短行") << QStringLiteral("\r") << cjk + latin + arabic + emoji;
        return built;
    }();
    return lines;
}

// The filler of about `bytes` UTF-8 bytes; the same for every text of that size.
QString filler(qsizetype bytes) {
    static std::mutex guard;
    static QHash<qsizetype, QString> made;
    std::lock_guard lock(guard);
    if (auto it = made.constFind(bytes); it != made.constEnd()) return *it;
    QString text;
    qsizetype size = 0;
    for (qsizetype i = 0; size < bytes; ++i) {
        const QString& line = fillerLines()[i % fillerLines().size()];
        text += line;
        text += QLatin1Char('\n');
        size += line.toUtf8().size() + 1;
    }
    made.insert(bytes, text);
    return text;
}

struct Transform {
    const HostileTexts& options;
    qsizetype spent = 0;

    QString text(const QString& original) {
        const bool whole = spent < options.budgetBytes;
        const qsizetype bytes = whole ? options.textBytes : std::min(options.textBytes, kShortBytes);
        spent += bytes;
        return hostileText(original, bytes);
    }

    void walk(Json& value) {
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!keptKey(it.key())) walk(it.value());
            }
        } else if (value.is_array()) {
            for (Json& item : value) walk(item);
        } else if (value.is_string()) {
            const std::string& raw = value.get_ref<const std::string&>();
            if (!raw.empty() && (raw.front() == '{' || raw.front() == '[')) {
                // A JSON document in a string (a message's content): changed inside.
                Json inner = Json::parse(raw, nullptr, false);
                if (!inner.is_discarded()) {
                    walk(inner);
                    value = inner.dump();
                    return;
                }
            }
            const QString text = QString::fromStdString(raw);
            if (isHumanText(text)) value = this->text(text).toStdString();
        }
    }
};

}  // namespace

QString hostileText(const QString& original, qsizetype bytes) {
    // The original stays on the first line, which the filler's first line lengthens.
    return original + QLatin1Char(' ') + filler(bytes) + QLatin1Char('\n') + QString::fromUtf16(kHostileEnd);
}

bool isHumanText(const QString& text) {
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")) ||
        text.startsWith(QLatin1Char('/')) || text.endsWith(QString::fromUtf16(kHostileEnd)))
        return false;
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return true;
    return false;
}

void makeHostile(Json& value, const HostileTexts& options) {
    Transform transform{options};
    transform.walk(value);
}

QByteArray hostileBody(const QByteArray& body, const HostileTexts& options) {
    if (body.isEmpty() || (body.front() != '{' && body.front() != '[')) return body;
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded()) return body;
    makeHostile(parsed, options);
    return QByteArray::fromStdString(parsed.dump());
}

}  // namespace devserver
