// Flashgate: the image downloader.
//
//   flashgate [SETTINGS.ini] [:start]
//
// The settings file is the last argument that names an existing file and
// does not begin with ":"; without one, "settings.ini" beside the program.
// ":start" presses Start once the window is shown (used by the demo).
#include <QApplication>
#include <QTimer>

#include "FormMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Downloader"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  TMainForm form(args);
  form.show();
  if (args.contains(QStringLiteral(":start"))) QTimer::singleShot(300, &form, &TMainForm::StartBtnClick);
  return app.exec();
}
