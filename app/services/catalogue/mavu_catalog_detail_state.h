// The page of one catalogue entry: the list's copy at once, then a fresh one.
#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/catalogue/mavu_catalog_client.h"
#include "services/catalogue/mavu_catalog_records.h"

class MavuCatalogContentState;

class MavuCatalogDetailState : public QObject {
  Q_OBJECT

 public:
  MavuCatalogDetailState(MavuCatalogClient client, MavuCatalogEntry entry, bool communities,
                         QObject* parent = nullptr);

  void start();
  // A new reload that replaces the running one; completes when it has ended.
  QCoro::Task<> reload();

  // The fresh copy when the latest reload succeeded, else the last fresh one,
  // else the list's entry.
  const MavuCatalogEntry& shownEntry() const;
  // The latest reload's failure.
  const std::optional<QString>& failure() const { return _failure; }
  bool reloading() const { return _reloading; }
  bool communities() const { return _communities; }
  QString type() const;
  int selectedSection() const { return _section; }
  void selectSection(int section);
  // groups:15:1: a change of section or entry makes a new content section.
  QString sectionIdentity() const;
  const MavuCatalogClient& client() const { return _client; }
  // The selected section's posts, photos or videos (sections 0 to 2) of the
  // shown entry, over the same client.
  std::unique_ptr<MavuCatalogContentState> makeSectionContent() const;

 Q_SIGNALS:
  void changed();

 private:
  MavuCatalogClient _client;
  MavuCatalogEntry _listEntry;
  std::optional<MavuCatalogEntry> _latest;
  std::optional<QString> _failure;
  bool _communities;
  bool _reloading = false;
  int _reload = 0;
  int _section = 0;
};
