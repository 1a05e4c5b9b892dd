#pragma once

// What a painter hands to the paint engine as text. A row that elides a megabyte name still
// draws a short text when the name is visible, so the fixtures below make the megabyte
// invisible: zero-width characters have no advance, so an elision that was given the whole
// text finds that all of it "fits" and draws all of it. A painter that bounds first draws a
// line's worth.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTextItem>

namespace testing_support {

// A megabyte that shows as a few words: a short head in several scripts, then zero-width
// spaces and joiners broken by line breaks.
inline QString invisibleMegabyte(const QString& head = QStringLiteral("群名 Name اسم 名前 😀")) {
    QString out = head;
    out.reserve((1 << 20) + head.size());
    const QString chunk = QString(QChar(0x200B)).repeated(500) + QString(QChar(0x200D)).repeated(499) + u'\n';
    while (out.size() < (1 << 20)) out += chunk;
    return out;
}

// A megabyte that shows: words in several scripts (CJK, Latin, Arabic, emoji) with line breaks.
inline QString visibleMegabyte() {
    const QString piece = QStringLiteral("很长的群名称 LongName اسم طويل 😀 名前\n");
    return piece.repeated((1 << 20) / piece.size() + 1);
}

// Records every text item drawn on it.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

// A paint device of the given size whose painter records the texts drawn.
class PaintedTexts : public QPaintDevice {
public:
    explicit PaintedTexts(QSize size = QSize(920, 640)) : size_(size) {}
    ~PaintedTexts() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }

    const QStringList& texts() const { return engine_.texts; }
    // The characters of all texts drawn.
    qsizetype totalChars() const {
        qsizetype total = 0;
        for (const QString& t : engine_.texts) total += t.size();
        return total;
    }
    // Qt hands a line over in runs of one script and font ("名字 " then "Name"), so the runs
    // are read joined as well.
    bool anyContains(const QString& part) const {
        for (const QString& t : engine_.texts)
            if (t.contains(part)) return true;
        return engine_.texts.join(QString()).contains(part);
    }
    void clear() { engine_.texts.clear(); }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return 0xffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
    mutable TextRecordingEngine engine_;
};

}  // namespace testing_support
