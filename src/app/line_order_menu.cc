/*
 * Builds the line-order submenu from two exclusive action groups, one for the order and one for
 * where IPv6 lines go. Each item holds a setter and a test for the ranking. Triggering an item
 * reads the ranking in force, changes only that item's field and passes the result to choose. Each
 * time the menu opens, every item's check is reset from the current ranking.
 */
#include "app/line_order_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <memory>
#include <utility>
#include <vector>

namespace qelvu {

void AddLineOrderMenu(QMenu& menu, std::function<TLineRanking()> ranking,
                      std::function<void(const TLineRanking&)> choose) {
  QMenu* order = menu.addMenu(QCoreApplication::translate("LineOrderMenu", "优先线路"));
  order->setObjectName(QStringLiteral("mnuLineOrder"));
  // Each item, with what it makes of the ranking in force and whether it is the one in force.
  struct TItem {
    QAction* action;
    std::function<void(TLineRanking&)> apply;
    std::function<bool(const TLineRanking&)> current;
  };
  // Held in a shared vector so that the aboutToShow handler, which outlives this call, keeps the
  // items.
  auto items = std::make_shared<std::vector<TItem>>();
  // Captures by reference only while this function runs; the connected lambda copies ranking,
  // choose and apply.
  const auto add = [&](QActionGroup* group, const char* text, auto apply, auto current) {
    QAction* action = order->addAction(QCoreApplication::translate("LineOrderMenu", text));
    action->setCheckable(true);
    group->addAction(action);
    items->push_back({action, apply, current});
    // The ranking is read when the item is triggered, so choosing an order keeps whatever IPv6
    // setting is in force then.
    QObject::connect(action, &QAction::triggered, order, [ranking, choose, apply] {
      TLineRanking chosen = ranking();
      apply(chosen);
      choose(chosen);
    });
  };
  auto* orders = new QActionGroup(order);
  for (const auto& [text, value] :
       {std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "最快的线路优先"), TLineOrder::Fastest},
        std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "画质最好的线路优先"), TLineOrder::Best}}) {
    add(
        orders, text, [value](TLineRanking& r) { r.order = value; },
        [value](const TLineRanking& r) { return r.order == value; });
  }
  order->addSeparator();
  auto* ipv6 = new QActionGroup(order);
  for (const auto& [text, value] :
       {std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "IPv6 线路按列表顺序"), TIpv6Lines::AsListed},
        std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "IPv6 线路优先"), TIpv6Lines::First},
        std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "IPv6 线路最后"), TIpv6Lines::Last},
        std::pair{QT_TRANSLATE_NOOP("LineOrderMenu", "只用 IPv6 线路"), TIpv6Lines::Only}}) {
    add(
        ipv6, text, [value](TLineRanking& r) { r.ipv6 = value; },
        [value](const TLineRanking& r) { return r.ipv6 == value; });
  }
  QObject::connect(order, &QMenu::aboutToShow, order, [items, ranking] {
    const TLineRanking now = ranking();
    for (const TItem& item : *items) item.action->setChecked(item.current(now));
  });
}

}  // namespace qelvu
