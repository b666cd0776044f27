#pragma once
#include <QDialog>

class QLabel;

namespace cantiva {

class TFormMain;

// The About box: the product and version, and three lines about its maker.
class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(TFormMain* main);

  QLabel* LblProduct = nullptr;
  QLabel* LblMaker1 = nullptr;
  QLabel* LblMaker2 = nullptr;
  QLabel* LblMaker3 = nullptr;
};

}  // namespace cantiva
