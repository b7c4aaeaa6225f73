/*
 * Lays out one badge per kind in a row and joins their descriptions into the accessible name. A
 * new list of kinds rebuilds the whole row, so badge pointers from badges() do not outlive
 * setKinds().
 */
#include "widgets/common/mavu_profile_badges.h"

#include <QtWidgets/QHBoxLayout>

#include "widgets/common/mavu_verified_badge.h"

MavuProfileBadges::MavuProfileBadges(QStringList kinds, qreal size, QWidget* parent)
    : QWidget(parent), _kinds(std::move(kinds)), _size(size) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  rebuild();
}

void MavuProfileBadges::setKinds(const QStringList& kinds) {
  _kinds = kinds;
  rebuild();
}

QList<MavuVerifiedBadge*> MavuProfileBadges::badges() const {
  return findChildren<MavuVerifiedBadge*>(QString(), Qt::FindDirectChildrenOnly);
}

void MavuProfileBadges::rebuild() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // The spacings are layout items too. Their widget() is null, which delete accepts, so one loop
  // clears both kinds of item.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QStringList names;
  for (const QString& kind : std::as_const(_kinds)) {
    row->addSpacing(4);
    auto* badge = new MavuVerifiedBadge(_size, kind, this);
    badge->setToolTip(MavuVerifiedBadge::describe(kind));
    row->addWidget(badge);
    names << MavuVerifiedBadge::describe(kind);
  }
  setAccessibleName(names.join(QStringLiteral(", ")));
  setVisible(!_kinds.isEmpty());
}
