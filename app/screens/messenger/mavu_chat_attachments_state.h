// The attachments browser without widgets: the page shown, the category
// filter, loading older history through the conversation's action, and
// copying or opening links through seams.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "screens/messenger/chat_attachment_page.h"

enum class MavuChatAttachmentCategory { all, images, videos, voice, music, files };

struct MavuChatAttachmentsSeams {
  // Puts an address on the clipboard; false when it could not.
  std::function<bool(const QString&)> copy;
  // Hands an address to the system's browser; false when it could not.
  std::function<bool(const QUrl&)> openUrl;
};

class MavuChatAttachmentsState : public QObject {
  Q_OBJECT

 public:
  // A fresh page of the history with older messages loaded, none when
  // nothing was loaded (failure, nothing older, the conversation gone).
  using LoadEarlier = std::function<QCoro::Task<std::optional<MavuChatAttachmentPage>>()>;

  MavuChatAttachmentsState(MavuChatAttachmentPage first, LoadEarlier loadEarlier, bool linksOnly,
                           MavuChatAttachmentsSeams seams, QObject* parent = nullptr);
  ~MavuChatAttachmentsState() override;

  static const QList<MavuChatAttachmentCategory>& categories();
  static QString label(MavuChatAttachmentCategory category);
  static QString icon(MavuChatAttachmentCategory category);
  static bool contains(MavuChatAttachmentCategory category, const QString& kind);

  bool linksOnly() const { return _linksOnly; }
  const MavuChatAttachmentPage& page() const { return _page; }
  MavuChatAttachmentCategory category() const { return _category; }
  void setCategory(MavuChatAttachmentCategory category);
  // The page's items of the current category, in page order.
  QList<MavuChatAttachmentItem> shownItems() const;
  // The ids of every photo and graffiti of the page, in page order.
  QStringList photoIds() const;
  // What the empty list says.
  QString emptyText() const;

  bool loading() const { return _loading; }
  bool failed() const { return _failed; }
  const std::optional<QString>& copiedLink() const { return _copied; }
  const std::optional<QString>& errorText() const { return _error; }
  // The line under the list: a link error, else the failed load's text.
  std::optional<QString> statusLine() const;

  QCoro::Task<void> loadEarlier();
  void copyLink(const QString& address);
  void openLink(const QString& address);

 Q_SIGNALS:
  void changed();
  // The category changed: the list starts again at its top.
  void categoryChanged();

 private:
  MavuChatAttachmentPage _page;
  LoadEarlier _loadEarlier;
  bool _linksOnly;
  MavuChatAttachmentsSeams _seams;
  MavuChatAttachmentCategory _category = MavuChatAttachmentCategory::all;
  bool _loading = false;
  bool _failed = false;
  std::optional<QString> _copied;
  std::optional<QString> _error;
};
