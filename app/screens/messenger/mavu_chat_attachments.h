// The attachments browser of one conversation, shown in a bottom sheet: the
// heading with the conversation's title and a close button, the category
// chips (attachments only), the rows of the chosen category or the links
// with their copy buttons, the empty view, the status line and the button
// that loads older history. Opening an item is the host's.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "screens/messenger/mavu_chat_attachments_state.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class MavuChatAttachments : public QWidget {
  Q_OBJECT

 public:
  MavuChatAttachments(std::unique_ptr<MavuChatAttachmentsState> state, QString title,
                      QWidget* parent = nullptr);
  ~MavuChatAttachments() override;
  MavuChatAttachmentsState& state() const { return *_state; }
  // The rows as shown, for the keyboard and the suites.
  QList<QPushButton*> rows() const { return _rows; }
  QPushButton* earlierButton() const { return _earlier; }

 Q_SIGNALS:
  void closeRequested();
  // An attachment (with every photo of the page) or a link was chosen.
  void openRequested(MavuChatAttachmentItem item, QStringList photoIds);

 private:
  void rebuildRows();
  void sync();

  std::unique_ptr<MavuChatAttachmentsState> _state;
  QList<QPushButton*> _chips;
  QScrollArea* _scroll;
  QWidget* _list;
  QVBoxLayout* _listColumn;
  QList<QPushButton*> _rows;
  QWidget* _empty;
  QLabel* _emptyIcon;
  QLabel* _emptyText;
  QLabel* _status;
  QPushButton* _earlier;
};
