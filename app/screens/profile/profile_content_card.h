// What a tab of the own profile shows in place of its list: nothing yet,
// nothing found, or a failure. A card at most 360 px wide, centred, with the
// icon on a tinted circle, the title, the message and an optional action.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

class ProfileContentCard : public QWidget {
  Q_OBJECT

 public:
  struct Action {
    QString text;
    QString icon;
    QString objectName;
    std::function<void()> run;
  };
  // `names` prefixes the object names of the title and the message
  // ("<names>Title", "<names>Message").
  ProfileContentCard(QString icon, const QString& title, const QString& message,
                     std::optional<Action> action = {},
                     const QString& names = QStringLiteral("empty"), QWidget* parent = nullptr);

  const QString& icon() const { return _icon; }
  QLabel* title() const { return _title; }
  QLabel* message() const { return _message; }
  // The action's button, or none.
  QPushButton* action() const { return _action; }

 private:
  void restyle();

  QString _icon;
  QString _messageText;
  QLabel* _title;
  QLabel* _message;
  QPushButton* _action = nullptr;
  QString _actionIcon;
};
