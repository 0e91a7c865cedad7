#include "QtApplication.h"

#include <QApplication>
#include <QStyleFactory>

namespace plat::qt {

QtApplication::QtApplication(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv))
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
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
