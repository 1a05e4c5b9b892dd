/*
 * Picks the section letter for a display name from its first code point alone: a Latin letter
 * gives itself in upper case, a listed surname character gives its pinyin initial, and the rest go
 * to "#". The table is built once, at the first lookup of a Chinese character, and is only read
 * afterwards.
 */
#include "core/utils/contact_index_letters.h"

#include <QHash>

namespace {

// Common surnames and their pinyin initials; names outside this table file under "#".
const QHash<char32_t, char>& surnameTable() {
    static const QHash<char32_t, char> table = [] {
        struct Row {
            char letter;
            const char* characters;
        };
        static const Row rows[] = {
            {'A', "艾安"},
            {'B', "白包毕卞"},
            {'C', "蔡曹陈程崔"},
            {'D', "戴邓丁董杜"},
            {'F', "范方冯付傅"},
            {'G', "高葛龚顾郭"},
            {'H', "韩何贺洪侯胡黄"},
            {'J', "贾江姜蒋金"},
            {'K', "康孔"},
            {'L', "赖雷李梁林刘龙卢陆罗吕"},
            {'M', "马毛孟"},
            {'N', "倪牛"},
            {'P', "潘彭"},
            {'Q', "齐钱秦邱"},
            {'R', "任"},
            {'S', "邵沈施石史宋苏孙"},
            {'T', "谭汤唐陶田"},
            {'W', "万汪王韦魏吴武"},
            {'X', "夏肖谢辛邢徐许薛"},
            {'Y', "严阎颜杨姚叶易殷尹于余俞袁岳"},
            {'Z', "曾翟詹张赵郑钟周朱祝邹"},
        };
        QHash<char32_t, char> result;
        for (const Row& row : rows) {
            // A character should stand in one row only: insert replaces an existing entry, so a
            // later row would win.
            for (char32_t cp : QString::fromUtf8(row.characters).toUcs4()) result.insert(cp, row.letter);
        }
        return result;
    }();
    return table;
}

}  // namespace

QString contactIndexLetter(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("#");
    // Empty names have already left, so constFirst has an element to read.
    const char32_t first = trimmed.toUcs4().constFirst();
    if ((first >= U'a' && first <= U'z') || (first >= U'A' && first <= U'Z')) {
        return QString(QChar(char16_t(first))).toUpper();
    }
    if (first >= 0x4E00 && first <= 0x9FFF) {
        // For "王芳" the first code point is U+738B, inside the range, and the table gives 'W'.
        const auto it = surnameTable().constFind(first);
        if (it != surnameTable().constEnd()) return QString(QChar(it.value()));
    }
    return QStringLiteral("#");
}
