#include "program/report/Report.h"

#include "program/measure/Analysis.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace report {
namespace {

// A4 in points: the writer's resolution is 72 dots per inch, so a unit is a point and a font's
// pixel size is its size in points.
constexpr double kPageWidth = 595.0, kPageHeight = 842.0;
constexpr double kMargin = 42.0;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kFooterTop = kPageHeight - kMargin + 12;
constexpr double kRowHeight = 13.0;    // a table row at 8.5 points
constexpr double kTableTop = 290.0;    // below the set-up (its lines are one line each) on page 1
constexpr double kLabelWidth = 120.0;  // the set-up's labels

QString Tr(const wchar_t* original)
{
    return QString::fromStdWString(i18n::Tr(original));
}

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Number(const std::optional<double>& v, int decimals)
{
    return v && std::isfinite(*v) ? QString::number(*v, 'f', decimals) : QString("-");
}

QString Label(const reverb::BandResult& b)
{
    return Utf8(reverb::BandLabel(b.fraction, b.exponent));
}

QString Unit(const reverb::Result& r)
{
    return r.splLevels ? "dB SPL" : "dBFS";
}

void SetFont(QPainter& p, double size, bool bold = false)
{
    QFont font = p.font();
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setBold(bold);
    p.setFont(font);
}

// The set-up as label and value lines.
std::vector<std::pair<QString, QString>> SetUpLines(const reverb::Result& r)
{
    const reverb::SetUp u = r.setUp.value_or(reverb::SetUp{});
    const QString unknown = Tr(L"不明");
    const auto known = [&](const std::string& s) { return s.empty() ? unknown : Utf8(s); };
    std::vector<std::pair<QString, QString>> lines;
    lines.emplace_back(Tr(L"日時"), known(u.dateTime));
    lines.emplace_back(Tr(L"プログラム"), u.program.empty() ? unknown : Utf8(u.program + " " + u.version));
    if (!u.outputDevice.empty() || !u.inputDevice.empty()) {
        lines.emplace_back(Tr(L"出力デバイス"), known(u.outputDevice) +
                                                    (u.outputChannels.empty() ? QString() : " (" + Utf8(u.outputChannels) + ")"));
        lines.emplace_back(Tr(L"入力デバイス"),
                           known(u.inputDevice) +
                               (u.inputChannel ? " (" + (*u.inputChannel == 0 ? Tr(L"モノラル") : Tr(L"チャンネル %1").arg(*u.inputChannel)) + ")"
                                               : QString()));
    }
    if (r.calibration)
        lines.emplace_back(Tr(L"校正"), Tr(L"%1 dB SPL の校正器が %2 dBFS (%3)")
                                            .arg(QString::number(r.calibration->referenceDbSpl, 'f', 1),
                                                 QString::number(r.calibration->dbfsAtReference, 'f', 2),
                                                 r.calibration->date.empty() ? Tr(L"日付不明") : Utf8(r.calibration->date)));
    else
        lines.emplace_back(Tr(L"校正"), Tr(L"なし: レベルは dBFS"));
    if (u.levelDb) lines.emplace_back(Tr(L"ノイズのレベル"), QString::number(*u.levelDb, 'f', 0) + " dB");
    if (u.onSeconds && u.offSeconds)
        lines.emplace_back("ON / OFF", Tr(L"ON %1 s、OFF %2 s").arg(QString::number(*u.onSeconds, 'f', 2), QString::number(*u.offSeconds, 'f', 2)));
    else if (!u.outputDevice.empty())
        lines.emplace_back("ON / OFF", Tr(L"帯域ごとに T に合わせる (各減衰の図に)"));
    if (u.decays) lines.emplace_back(Tr(L"減衰の数 (帯域ごと)"), QString::number(*u.decays));
    QString names;
    for (const reverb::PositionResult& p : r.positions) names += (names.isEmpty() ? "" : ", ") + Utf8(p.name);
    lines.emplace_back(Tr(L"測定点"), QString::number(r.positions.size()) + (names.isEmpty() ? QString() : ": " + names));
    lines.emplace_back(Tr(L"等級"), r.grade ? QString::fromStdWString(measure::GradeText(*r.grade)) : Tr(L"なし (測定点が一つ)"));
    lines.emplace_back(Tr(L"レベルの単位"), Unit(r));
    return lines;
}

// Draws text wrapped into width from top; returns the height used.
double Paragraph(QPainter& p, double left, double top, double width, const QString& text)
{
    const QRectF box = p.boundingRect(QRectF(left, top, width, 1000), Qt::TextWordWrap, text);
    p.drawText(QRectF(left, top, width, box.height()), Qt::TextWordWrap, text);
    return box.height();
}

struct Column {
    QString head;
    double width;
    std::function<QString(const reverb::BandResult&)> text;
};

std::vector<Column> TableColumns(const reverb::Result& r)
{
    return {
        {Tr(L"帯域 Hz"), 46, [](const reverb::BandResult& b) { return Label(b); }},
        {"EDT s", 38, [](const reverb::BandResult& b) { return Number(b.edtSeconds, 2); }},
        {"T20 s", 38, [](const reverb::BandResult& b) { return Number(b.t20Seconds, 2); }},
        {"T30 s", 38, [](const reverb::BandResult& b) { return Number(b.t30Seconds, 2); }},
        {"σT20 s", 40, [](const reverb::BandResult& b) { return Number(b.sigmaT20Seconds, 3); }},
        {"σT30 s", 40, [](const reverb::BandResult& b) { return Number(b.sigmaT30Seconds, 3); }},
        {Tr(L"定常") + " " + Unit(r), 58, [](const reverb::BandResult& b) { return Number(b.steadyDb, 1); }},
        {Tr(L"余裕 dB"), 42, [](const reverb::BandResult& b) { return Number(b.rangeDb, 1); }},
        {"C %", 32, [](const reverb::BandResult& b) { return Number(b.curvaturePercent, 1); }},
        {"n", 20, [](const reverb::BandResult& b) { return QString::number(b.decays); }},
        {"N", 20, [](const reverb::BandResult& b) { return QString::number(b.positions); }},
        {Tr(L"フラグ"), 0, [](const reverb::BandResult& b) {
             QString f;
             for (const std::string& name : reverb::FlagNames(b.flags)) f += (f.isEmpty() ? "" : ", ") + Utf8(name);
             return f;
         }},
    };
}

// Rows of the table a page holds below top.
std::size_t RowsFrom(double top)
{
    return static_cast<std::size_t>((kFooterTop - 24 - top) / kRowHeight) - 2;   // less the head's two
}

void DrawTable(QPainter& p, const reverb::Result& r, double top, std::size_t first, std::size_t count)
{
    const std::vector<Column> columns = TableColumns(r);
    // The head takes two rows: a long head ("Steady dB SPL") wraps.
    SetFont(p, 8.5, true);
    double x = kMargin;
    for (const Column& c : columns) {
        const double w = c.width > 0 ? c.width : kMargin + kContentWidth - x;
        p.drawText(QRectF(x, top, w - 2, 2 * kRowHeight), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, c.head);
        x += w;
    }
    p.drawLine(QPointF(kMargin, top + 2 * kRowHeight), QPointF(kMargin + kContentWidth, top + 2 * kRowHeight));
    SetFont(p, 8.5);
    for (std::size_t i = 0; i < count; ++i) {
        const reverb::BandResult& b = r.bands[first + i];
        const double y = top + kRowHeight * static_cast<double>(i + 2) + 1;
        if (i % 2 == 1) p.fillRect(QRectF(kMargin, y, kContentWidth, kRowHeight), QColor(242, 242, 242));
        x = kMargin;
        for (const Column& c : columns) {
            const double w = c.width > 0 ? c.width : kMargin + kContentWidth - x;
            p.drawText(QRectF(x, y, w, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, c.text(b));
            x += w;
        }
    }
}

void DrawHeading(QPainter& p, const QString& text, double top)
{
    SetFont(p, 13, true);
    p.drawText(QPointF(kMargin, top), text);
}

// T20, T30 and EDT of the combined bands over the bands (equal steps: the bands are equal steps
// in log frequency), each position's T30 as grey points.
void DrawTimeChart(QPainter& p, const reverb::Result& r, const QRectF& area)
{
    const QRectF plot(area.left() + 40, area.top() + 10, area.width() - 50, area.height() - 50);
    const std::size_t n = r.bands.size();
    double most = 0.5;
    const auto fold = [&](const reverb::BandResult& b) {
        for (const auto& v : {b.edtSeconds, b.t20Seconds, b.t30Seconds})
            if (v && std::isfinite(*v)) most = std::max(most, *v);
    };
    for (const reverb::BandResult& b : r.bands) fold(b);
    for (const reverb::PositionResult& pos : r.positions)
        for (const reverb::BandResult& b : pos.bands) fold(b);
    const double step = most > 4.0 ? 1.0 : most > 2.0 ? 0.5 : most > 1.0 ? 0.25 : 0.1;
    const double top = std::ceil(most * 1.1 / step) * step;
    const auto x = [&](std::size_t i) { return plot.left() + (static_cast<double>(i) + 0.5) / static_cast<double>(std::max<std::size_t>(n, 1)) * plot.width(); };
    const auto y = [&](double s) { return plot.bottom() - s / top * plot.height(); };

    SetFont(p, 8);
    for (double s = 0.0; s <= top + 1e-9; s += step) {
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(plot.left(), y(s)), QPointF(plot.right(), y(s)));
        p.setPen(Qt::black);
        p.drawText(QRectF(plot.left() - 40, y(s) - 6, 36, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(s, 'g', 3));
    }
    for (std::size_t i = 0; i < n; ++i)
        p.drawText(QRectF(x(i) - 20, plot.bottom() + 3, 40, 12), Qt::AlignCenter, Label(r.bands[i]));
    p.drawText(QRectF(plot.left(), plot.bottom() + 18, plot.width(), 12), Qt::AlignCenter, Tr(L"周波数 (Hz)"));
    p.save();
    p.translate(area.left() + 6, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-80, -6, 160, 12), Qt::AlignCenter, Tr(L"残響時間 (s)"));
    p.restore();

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    for (const reverb::PositionResult& pos : r.positions)
        for (const reverb::BandResult& b : pos.bands)
            for (std::size_t i = 0; i < n; ++i)
                if (r.bands[i].fraction == b.fraction && r.bands[i].exponent == b.exponent && b.t30Seconds)
                    p.drawEllipse(QPointF(x(i), y(*b.t30Seconds)), 1.6, 1.6);
    const struct {
        std::optional<double> reverb::BandResult::*member;
        QColor colour;
        Qt::PenStyle style;
        const char* name;
    } lines[] = {{&reverb::BandResult::edtSeconds, QColor(150, 0, 170), Qt::DashLine, "EDT"},
                 {&reverb::BandResult::t20Seconds, QColor(0, 150, 60), Qt::SolidLine, "T20"},
                 {&reverb::BandResult::t30Seconds, QColor(230, 120, 0), Qt::SolidLine, "T30"}};
    double legend = plot.left() + 8;
    for (const auto& line : lines) {
        QPainterPath path;
        bool started = false;
        p.setPen(QPen(line.colour, 1.4, line.style));
        p.setBrush(Qt::NoBrush);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<double>& v = r.bands[i].*line.member;
            if (!v) {
                started = false;
                continue;
            }
            const QPointF pt(x(i), y(*v));
            if (started) path.lineTo(pt);
            else path.moveTo(pt);
            started = true;
            p.drawRect(QRectF(pt.x() - 1.8, pt.y() - 1.8, 3.6, 3.6));
        }
        p.drawPath(path);
        p.drawLine(QPointF(legend, plot.top() + 8), QPointF(legend + 18, plot.top() + 8));
        p.setPen(Qt::black);
        p.drawText(QPointF(legend + 22, plot.top() + 11), line.name);
        legend += 60;
    }
    if (!r.positions.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(QPointF(legend + 9, plot.top() + 8), 1.6, 1.6);
        p.setPen(Qt::black);
        p.drawText(QPointF(legend + 22, plot.top() + 11), Tr(L"各測定点の T30"));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.drawRect(plot);
}

// The flags that occur, each explained once.
double DrawFlags(QPainter& p, const reverb::Result& r, double top)
{
    std::vector<std::string> names;
    const auto add = [&](const reverb::BandResult& b) {
        for (const std::string& f : reverb::FlagNames(b.flags))
            if (std::find(names.begin(), names.end(), f) == names.end()) names.push_back(f);
    };
    for (const reverb::BandResult& b : r.bands) add(b);
    for (const reverb::PositionResult& pos : r.positions)
        for (const reverb::BandResult& b : pos.bands) add(b);
    DrawHeading(p, Tr(L"フラグの意味"), top);
    SetFont(p, 9);
    double y = top + 10;
    if (names.empty()) return y + Paragraph(p, kMargin, y, kContentWidth, Tr(L"フラグのある帯域はありません"));
    for (const std::string& name : names) {
        QString bands;
        for (const reverb::BandResult& b : r.bands)
            for (const std::string& f : reverb::FlagNames(b.flags))
                if (f == name) bands += (bands.isEmpty() ? "" : ", ") + Label(b);
        const QString text = QString::fromStdWString(measure::FlagMeaning(name)) +
                             (bands.isEmpty() ? QString() : "  [" + bands + " Hz]");
        y += Paragraph(p, kMargin, y, kContentWidth, "• " + text) + 4;
    }
    return y;
}

// A position's bands that have a decay to draw.
std::vector<const reverb::BandResult*> Drawn(const reverb::PositionResult& position)
{
    std::vector<const reverb::BandResult*> bands;
    for (const reverb::BandResult& b : position.bands)
        if (b.curve.levelDb.size() >= 2 || (b.flags & reverb::kFlagClipped)) bands.push_back(&b);
    return bands;
}

using PageDrawing = std::function<void(QPainter&)>;

std::vector<PageDrawing> Pages(const reverb::Result& r)
{
    std::vector<PageDrawing> pages;
    const std::size_t firstRows = RowsFrom(kTableTop + 18), moreRows = RowsFrom(kMargin + 30);
    pages.push_back([&r, firstRows](QPainter& p) {
        SetFont(p, 18, true);
        p.drawText(QPointF(kMargin, kMargin + 14), Tr(L"残響時間の測定報告"));
        SetFont(p, 9);
        double y = kMargin + 24;
        y += Paragraph(p, kMargin, y, kContentWidth,
                       Tr(L"断続雑音法 (ISO 3382-2)。T20 と T30 は平均した減衰の -5 dB から -25 dB、-35 dB までに合わせた直線の傾きから")) + 10;
        // One line each (a long device name is shortened), so that the table's place is fixed
        // and the page count known before drawing.
        for (const auto& [label, value] : SetUpLines(r)) {
            SetFont(p, 9.5, true);
            p.drawText(QRectF(kMargin, y, kLabelWidth, 14), Qt::AlignLeft | Qt::AlignVCenter, label);
            SetFont(p, 9.5);
            const double width = kContentWidth - kLabelWidth;
            p.drawText(QRectF(kMargin + kLabelWidth, y, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(value, Qt::ElideMiddle, width));
            y += 14;
        }
        DrawHeading(p, Tr(L"帯域ごとの値 (測定点を合わせた値)"), kTableTop);
        const std::size_t rows = std::min(firstRows, r.bands.size());
        DrawTable(p, r, kTableTop + 6, 0, rows);
        SetFont(p, 8);
        if (rows == r.bands.size())
            Paragraph(p, kMargin, kTableTop + 12 + kRowHeight * static_cast<double>(rows + 2), kContentWidth,
                      Tr(L"σ: 標準偏差 (ISO 3382-1 A.2)、C: 曲率 100 (T30/T20 - 1)、n: 測定点ごとの減衰の数、N: 測定点の数; - は値なし (フラグを参照)"));
    });
    for (std::size_t first = firstRows; first < r.bands.size(); first += moreRows)
        pages.push_back([&r, first, moreRows](QPainter& p) {
            DrawHeading(p, Tr(L"帯域ごとの値 (続き)"), kMargin + 14);
            DrawTable(p, r, kMargin + 24, first, std::min(moreRows, r.bands.size() - first));
        });
    pages.push_back([&r](QPainter& p) {
        DrawHeading(p, Tr(L"周波数ごとの残響時間"), kMargin + 14);
        DrawTimeChart(p, r, QRectF(kMargin, kMargin + 24, kContentWidth, 330));
        DrawFlags(p, r, kMargin + 390);
    });
    const QString date = r.setUp ? Utf8(r.setUp->dateTime) : QString();
    for (std::size_t i = 0; i < r.positions.size(); ++i) {
        const std::vector<const reverb::BandResult*> bands = Drawn(r.positions[i]);
        for (std::size_t first = 0; first < bands.size(); first += kDecaysPerPage)
            pages.push_back([&r, i, bands, first, date](QPainter& p) {
                const reverb::PositionResult& position = r.positions[i];
                // A measured position has no recording's name of its own.
                DrawHeading(p,
                            position.name.empty()
                                ? Tr(L"測定点 %1 / %2 の減衰").arg(i + 1).arg(r.positions.size())
                                : Tr(L"測定点 %1 / %2: %3 の減衰").arg(i + 1).arg(r.positions.size()).arg(Utf8(position.name)),
                            kMargin + 14);
                SetFont(p, 8);
                Paragraph(p, kMargin, kMargin + 20, kContentWidth,
                          Tr(L"減衰の平均 (dB、定常レベル基準) と OFF からの時間 (s): 灰は測定値、青は暗騒音を除いた値、赤は暗騒音; 直線は EDT 紫、T20 緑、T30 橙"));
                const double w = kContentWidth / 2, h = w * kPanelSize.height() / kPanelSize.width();
                for (std::size_t k = 0; k < kDecaysPerPage && first + k < bands.size(); ++k) {
                    const reverb::BandResult& b = *bands[first + k];
                    const QRectF cell(kMargin + static_cast<double>(k % 2) * w, kMargin + 46 + static_cast<double>(k / 2) * (h + 8), w - 6, h);
                    QString caption = date;
                    if (b.onSeconds && b.offSeconds)
                        caption += (caption.isEmpty() ? "" : "   ") + Tr(L"ON %1 s、OFF %2 s").arg(QString::number(*b.onSeconds, 'f', 2), QString::number(*b.offSeconds, 'f', 2));
                    DrawDecayPanel(p, cell, b, r.splLevels, caption);
                }
            });
    }
    return pages;
}

} // namespace

int PageCount(const reverb::Result& result)
{
    return static_cast<int>(Pages(result).size());
}

std::string Pdf(const reverb::Result& result)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setTitle(Tr(L"残響時間の測定報告"));
        writer.setCreator(result.setUp && !result.setUp->program.empty()
                              ? Utf8(result.setUp->program + " " + result.setUp->version)
                              : QString("Tessivandrel"));
        QPainter p;
        if (!p.begin(&writer)) return {};
        const std::vector<PageDrawing> pages = Pages(result);
        const QString program = result.setUp ? Utf8(result.setUp->program + " " + result.setUp->version).trimmed() : QString();
        const QString date = result.setUp ? Utf8(result.setUp->dateTime) : QString();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) writer.newPage();
            p.setPen(Qt::black);
            pages[i](p);
            SetFont(p, 7.5);
            p.setPen(QColor(90, 90, 90));
            p.drawLine(QPointF(kMargin, kFooterTop - 10), QPointF(kMargin + kContentWidth, kFooterTop - 10));
            p.drawText(QRectF(kMargin, kFooterTop - 8, kContentWidth, 12), Qt::AlignLeft | Qt::AlignVCenter,
                       Tr(L"残響時間の測定報告") + (date.isEmpty() ? QString() : "   " + date) +
                           (program.isEmpty() ? QString() : "   " + program));
            p.drawText(QRectF(kMargin, kFooterTop - 8, kContentWidth, 12), Qt::AlignRight | Qt::AlignVCenter,
                       QString("%1 / %2").arg(i + 1).arg(pages.size()));
        }
        p.end();
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool WritePdf(const reverb::Result& result, const std::string& pdfPath)
{
    const std::string bytes = Pdf(result);
    return !bytes.empty() && sys::WriteWholeFile(pdfPath, bytes.data(), bytes.size());
}

} // namespace report
