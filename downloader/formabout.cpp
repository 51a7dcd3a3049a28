/*
 * Builds a fixed-size about dialog with a drawn chip picture, a title line and an OK button that
 * accepts the dialog.
 */
#include "formabout.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About..."));
  setFixedSize(520, 256);
  auto* layout = new QVBoxLayout(this);
  // A small drawn picture: a chip with its pins.
  QPixmap pix(96, 96);
  pix.fill(Qt::transparent);
  {
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 3));
    // Five pins per side, at offsets 20, 34, 48, 62 and 76. Each pin runs from 4 px off the edge
    // to 2 px inside the body, and the body is drawn afterwards so it covers those ends.
    for (int i = 0; i < 5; ++i) {
      int o = 20 + i * 14;
      p.drawLine(o, 4, o, 18);
      p.drawLine(o, 78, o, 92);
      p.drawLine(4, o, 18, o);
      p.drawLine(78, o, 92, o);
    }
    p.setBrush(QColor(40, 40, 48));
    p.drawRoundedRect(16, 16, 64, 64, 6, 6);
    p.setPen(QColor(0, 231, 255));
    p.drawText(QRect(16, 16, 64, 64), Qt::AlignCenter, QStringLiteral("BLE"));
  }
  auto* picture = new QLabel(this);
  picture->setPixmap(pix);
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture);
  auto* text = new QLabel(QStringLiteral("NORVALE Image Downloader (v1.1.4)"), this);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(ok, 0, Qt::AlignCenter);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
