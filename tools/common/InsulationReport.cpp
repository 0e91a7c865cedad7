#include "tools/common/InsulationReport.h"

#include "tools/common/PlotDrawing.h"
#include "tools/common/RatingPlot.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tools {

namespace {

// The page in points of 1/96 inch: A4 is 794 x 1123 of them.
constexpr int kDpi = 96;
constexpr double kMargin = 48, kPageWidth = 794, kPageHeight = 1123;
constexpr double kLine = 15;

QString Tr(const wchar_t* original) { return QString::fromStdWString(i18n::Tr(original)); }

QString Number(double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-"); }

// The recordings of a room, by their file names.
QString Files(const level::Result& room)
{
    QStringList names;
    for (const level::Position& p : room.positions)
        names << QString::fromStdString(std::filesystem::path(p.name).filename().string());
    return names.join(QStringLiteral(", "));
}

class Page {
public:
    explicit Page(QPainter& p) : m_p(p) {}
    double y = kMargin;

    void Title(const QString& text)
    {
        QFont f = m_p.font();
        f.setPixelSize(18);
        f.setBold(true);
        m_p.setFont(f);
        m_p.drawText(QRectF(kMargin, y, kPageWidth - 2 * kMargin, 24), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += 30;
        Plain(10);
    }
    void Heading(const QString& text)
    {
        y += 6;
        QFont f = m_p.font();
        f.setPixelSize(12);
        f.setBold(true);
        m_p.setFont(f);
        m_p.drawText(QRectF(kMargin, y, kPageWidth - 2 * kMargin, kLine + 2), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += kLine + 4;
        Plain(10);
    }
    // A name and its value on one line (the value wraps within its column when long).
    void Field(const QString& name, const QString& value)
    {
        const QRectF valueBox(kMargin + 215, y, kPageWidth - 2 * kMargin - 215, 3 * kLine);
        const QRectF used = m_p.boundingRect(valueBox, Qt::AlignLeft | Qt::TextWordWrap, value);
        m_p.drawText(QRectF(kMargin, y, 210, kLine), Qt::AlignLeft | Qt::AlignVCenter, name);
        m_p.drawText(valueBox, Qt::AlignLeft | Qt::TextWordWrap, value);
        y += std::max(kLine, used.height());
    }
    void Text(const QString& text, int pixels = 10, bool bold = false)
    {
        Plain(pixels, bold);
        const QRectF box(kMargin, y, kPageWidth - 2 * kMargin, 4 * kLine);
        const QRectF used = m_p.boundingRect(box, Qt::AlignLeft | Qt::TextWordWrap, text);
        m_p.drawText(box, Qt::AlignLeft | Qt::TextWordWrap, text);
        y += std::max(static_cast<double>(pixels) + 5, used.height() + 2);
        Plain(10);
    }
    // One row of the table: cells right-aligned in columns of the widths given.
    void Row(const QStringList& cells, const std::vector<double>& widths, bool head, bool shaded)
    {
        if (shaded) m_p.fillRect(QRectF(kMargin, y, kPageWidth - 2 * kMargin, kLine - 1), QColor(245, 245, 245));
        Plain(9, head);
        double x = kMargin;
        for (int i = 0; i < cells.size() && i < static_cast<int>(widths.size()); ++i) {
            m_p.drawText(QRectF(x, y, widths[static_cast<std::size_t>(i)] - 6, kLine - 1), Qt::AlignRight | Qt::AlignVCenter, cells[i]);
            x += widths[static_cast<std::size_t>(i)];
        }
        y += kLine - 1;
        if (head) {
            m_p.setPen(QColor(120, 120, 120));
            m_p.drawLine(QPointF(kMargin, y), QPointF(kPageWidth - kMargin, y));
            m_p.setPen(Qt::black);
            y += 2;
        }
        Plain(10);
    }

private:
    void Plain(int pixels, bool bold = false)
    {
        QFont f = m_p.font();
        f.setPixelSize(pixels);
        f.setBold(bold);
        m_p.setFont(f);
    }
    QPainter& m_p;
};

} // namespace

bool SaveInsulationReport(const insulation::Result& r, const std::string& t2From, const std::string& pdfPath)
{
    const bool airborne = r.kind == insulation::Kind::Airborne;
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        if (!buffer.open(QIODevice::WriteOnly)) return false;
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(kDpi);
        writer.setTitle(airborne ? QStringLiteral("ISO 16283-1") : QStringLiteral("ISO 16283-2"));
        writer.setCreator(QStringLiteral("tess-cli"));
        QPainter p;
        if (!p.begin(&writer)) return false;
        p.setRenderHint(QPainter::Antialiasing);
        Page page(p);

        page.Title(airborne ? Tr(L"空気音遮断の測定 (ISO 16283-1、評価 ISO 717-1)")
                            : Tr(L"床衝撃音遮断の測定 (ISO 16283-2、評価 ISO 717-2)"));

        page.Heading(Tr(L"測定の条件"));
        if (airborne) page.Field(Tr(L"音源室の録音"), Files(r.source));
        page.Field(airborne ? Tr(L"受音室の録音") : Tr(L"受音室の録音 (タッピングマシン)"), Files(r.receive));
        page.Field(Tr(L"受音室の暗騒音"), Files(r.background));
        if (!r.sourceCorners.positions.empty()) page.Field(Tr(L"音源室の隅"), Files(r.sourceCorners));
        if (!r.receiveCorners.positions.empty()) page.Field(Tr(L"受音室の隅"), Files(r.receiveCorners));
        page.Field(Tr(L"受音室の容積 V"), r.volumeM3 ? Number(*r.volumeM3, 1) + QStringLiteral(" m3") : Tr(L"指定なし"));
        if (airborne) page.Field(Tr(L"界壁の面積 S"), r.areaM2 ? Number(*r.areaM2, 1) + QStringLiteral(" m2") : Tr(L"指定なし"));
        page.Field(Tr(L"帯域"), (r.fraction == 1 ? Tr(L"オクターブ") : Tr(L"1/3 オクターブ")) +
                                    QStringLiteral(" %1 - %2 Hz").arg(r.bands.front().label.c_str(), r.bands.back().label.c_str()));
        page.Field(Tr(L"レベルの単位"), r.spl ? QStringLiteral("dB SPL") : QStringLiteral("dBFS"));
        page.Field(Tr(L"残響時間 T2"), QString::fromStdString(std::filesystem::path(t2From).filename().string()));

        page.Heading(Tr(L"帯域ごとの値"));
        const std::vector<double> widths = airborne ? std::vector<double>{56, 62, 62, 62, 70, 54, 62, 62, 62, 62}
                                                    : std::vector<double>{56, 70, 70, 76, 60, 70, 70};
        page.Row(airborne ? QStringList{"Hz", "L1", "L2", "B", "L2'", "T2 s", "D", "DnT", "Dn", "R'"}
                          : QStringList{"Hz", "Li", "B", "Li'", "T2 s", "L'nT", "L'n"},
                 widths, true, false);
        const QString bound = airborne ? QStringLiteral(">") : QStringLiteral("<");
        bool lowFrequency = false;
        for (std::size_t i = 0; i < r.bands.size(); ++i) {
            const insulation::Band& b = r.bands[i];
            lowFrequency = lowFrequency || b.lowFrequency;
            const bool limit = b.correction == insulation::Correction::Limit;
            auto value = [&](double v) { return (limit ? bound : QString()) + Number(v, 1); };
            auto optional = [&](const std::optional<double>& v) { return v ? value(*v) : QStringLiteral("-"); };
            const QString corrected = Number(b.l2CorrectedDb, 1) +
                                      (b.correction == insulation::Correction::Corrected ? QStringLiteral("*") : limit ? bound : QString());
            const QString band = QString::fromStdString(b.label) + (b.lowFrequency ? QStringLiteral("~") : QString());
            if (airborne)
                page.Row({band, Number(b.l1Db, 1), Number(b.l2Db, 1), Number(b.backgroundDb, 1), corrected, Number(b.t2Seconds, 2),
                          value(b.dDb), value(b.dntDb), optional(b.dnDb), optional(b.rPrimeDb)},
                         widths, false, i % 2 == 1);
            else
                page.Row({band, Number(b.l2Db, 1), Number(b.backgroundDb, 1), corrected, Number(b.t2Seconds, 2), value(b.lPrimeNtDb),
                          optional(b.lPrimeNDb)},
                         widths, false, i % 2 == 1);
        }
        page.Text(Tr(L"* 暗騒音で補正 (差が 6 dB を超え 10 dB 未満)。") +
                  (airborne ? Tr(L"> 測定限界 (暗騒音との差が 6 dB 以下、1.3 dB を引いた値): 真の値はこれ以上")
                            : Tr(L"< 測定限界 (暗騒音との差が 6 dB 以下、1.3 dB を引いた値): 真の値はこれ以下")) +
                  (lowFrequency ? Tr(L"。~ 低音域の手順 (隅の録音)、T2 は 63 Hz オクターブの値") : QString()), 9);
        // Where T2 came from: T20, T30 (from a result), typed, the corner bands' 63 Hz octave.
        QStringList sources;
        for (const insulation::Band& b : r.bands) {
            const QString own = b.t2Source == "given" ? Tr(L"入力した値") : QString::fromStdString(b.t2Source);
            const QString source = b.t2Origin == insulation::T2Origin::Band ? own
                                   : b.t2Origin == insulation::T2Origin::Octave63
                                       ? Tr(L"50-80 Hz: 63 Hz オクターブ (%1)").arg(own)
                                       : Tr(L"50-80 Hz: 63 Hz オクターブとして 50, 63, 80 Hz の平均 (%1)").arg(own);
            if (!sources.contains(source)) sources << source;
        }
        page.Text(Tr(L"T2 の出所: ") + sources.join(QStringLiteral("; ")), 9);

        page.Heading(Tr(L"単一数値評価量"));
        const std::string quantity = insulation::MainQuantity(r.kind);
        const struct {
            const std::optional<insulation::Rated>& rated;
            std::string name;
        } ratings[] = {{r.dnt, quantity}, {r.dn, airborne ? "Dn" : "L'n"}, {r.rPrime, "R'"}};
        bool anyLimit = false;
        for (const auto& g : ratings) {
            if (!airborne && g.name == "R'") continue;
            if (!g.rated) {
                page.Text(QString::fromStdString(g.name + ",w") + QStringLiteral(": ") + Tr(L"求められません (V, S または評価の帯域がありません)"), 11);
                continue;
            }
            anyLimit = anyLimit || g.rated->limit;
            page.Text(QString::fromStdString(insulation::RatingLine(*g.rated, g.name)), 13, true);
        }
        if (anyLimit)
            page.Text(airborne ? Tr(L"評価した帯域に測定限界があるため、評価量は下限 (>=) です。")
                               : Tr(L"評価した帯域に測定限界があるため、評価量は上限 (<=) です。"),
                      10);

        if (r.dnt) {
            // The rating picture in the rest of the page's width, at the picture's own proportions.
            const double width = 600, scale = width / drawing::kWidth;
            const double height = drawing::kHeight * scale;
            const double top = std::min(page.y + 6, kPageHeight - kMargin - height);
            p.save();
            p.translate((kPageWidth - width) / 2, top);
            p.scale(scale, scale);
            const RatingPlotMarks marks{insulation::LimitBandsRated(r, *r.dnt), insulation::RatingLine(*r.dnt, quantity)};
            DrawRatingPlot(p, r.dnt->result, quantity, RatingTitle(r.dnt->result.kind), marks);
            p.restore();
        }
        if (!p.end()) return false;
    }
    return sys::WriteWholeFile(pdfPath, pdf.constData(), static_cast<std::size_t>(pdf.size()));
}

} // namespace tools
