// "文件关联(.qwb)": registers this program as the handler of book files for the current user.
#include <QCoreApplication>

#include "app/main_window.h"
#include "services/file_association.h"

namespace qw {

void MainWindow::associateFiles()
{
    Status status;
    auto places = services::userPlacesFromEnvironment();
    if (places.ok()) {
        services::AssociationRequest request;
        request.program = QCoreApplication::applicationFilePath().toStdString();
        status = services::associateBookFiles(request, *places);
    } else {
        status = places.status();
    }
    // A silent failure would look like success, so it is shown with its cause.
    if (status.ok())
        m_dialogs.message(QStringLiteral("文件关联成功!  "), QString());
    else
        m_dialogs.message(QStringLiteral("文件关联失败!  ") + QString::fromStdString(status.message()), QString());
}

}  // namespace qw
