#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace plat::qt {

namespace {

// Fusion with the check marks of the classic dialog controls: a 13-pixel radio and check box
// with the text 4 pixels after it. Fusion's wider defaults cut the ends off texts that fill
// their template width ("31.5Hz" in 32 dialog units).
class DialogStyle final : public QProxyStyle {
public:
    DialogStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
            return 13;
        case PM_RadioButtonLabelSpacing:
        case PM_CheckBoxLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

QtApplication::QtApplication(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv))
{
    QApplication::setStyle(new DialogStyle); // the application owns its style
    renderer_ = std::make_unique<QtRenderer>();
    SetRenderer(renderer_.get());
}

QtApplication::~QtApplication()
{
    if (GetRenderer() == renderer_.get())
        SetRenderer(nullptr);
    renderer_.reset();
    app_.reset();
}

bool QtApplication::SetApplicationIcon(int resourceId, const std::filesystem::path& file)
{
    if (!renderer_->RegisterIconFile(resourceId, file))
        return false;
    QApplication::setWindowIcon(renderer_->IconOf(resourceId));
    return true;
}

} // namespace plat::qt
