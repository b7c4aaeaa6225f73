// The own profile's about tab. In the social layout: the user name with a
// copy button, then the biography under its heading with an edit button,
// selectable; elsewhere a plain card with the biography and no actions.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class MavuIconButton;
class QLabel;

class ProfileAboutCard : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QString biography;
    // Without "@"; empty leaves the name row out.
    QString userName;
    bool social = false;
    // After the name went to the clipboard.
    std::function<void()> copied;
    std::function<void()> editBiography;
  };
  explicit ProfileAboutCard(Inputs inputs, QWidget* parent = nullptr);

  QLabel* biography() const { return _biography; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  void copyUserName();

  Inputs _inputs;
  QLabel* _biography = nullptr;
  QLabel* _nameTitle = nullptr;
  QLabel* _nameLine = nullptr;
  QLabel* _heading = nullptr;
  QLabel* _atIcon = nullptr;
  QLabel* _personIcon = nullptr;
  QWidget* _divider = nullptr;
  MavuIconButton* _copy = nullptr;
  MavuIconButton* _edit = nullptr;
};
