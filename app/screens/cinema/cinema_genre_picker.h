// The catalogue's genre field: a card with the chosen genre that opens a
// sheet "Выберите жанр" with a search over the options.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <utility>

#include "widgets/common/mavu_bottom_sheet.h"

class CinemaGenrePicker : public QAbstractButton {
  Q_OBJECT

 public:
  using Option = std::pair<qint64, QString>;

  explicit CinemaGenrePicker(QWidget* parent = nullptr);

  // {0, "Все жанры"} first, then the genres as given.
  void setOptions(QList<Option> options);
  const QList<Option>& options() const { return _options; }
  void setSelected(qint64 id);
  qint64 selected() const { return _selected; }
  // The label shown: the selected option's, else the first option's.
  QString label() const;
  MavuBottomSheet* sheet() const { return _sheet; }
  // What a click does.
  MavuBottomSheet* openSheet();

  // The options whose lower-case label holds the lower-case, trimmed text.
  static QList<Option> matching(const QList<Option>& options, const QString& text);

  QSize sizeHint() const override;

 Q_SIGNALS:
  void picked(qint64 id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<Option> _options;
  qint64 _selected = 0;
  QPointer<MavuBottomSheet> _sheet;
};
