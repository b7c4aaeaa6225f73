// The chat list over 1,000 conversations from the local gateway: applying a
// decoded answer to the list (entries and rows), one search keystroke (also
// the first after an answer), and a scrolled 1280×720 frame painted offscreen.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/home/mavu_chat_list_model.h"
#include "screens/home/mavu_chat_row_delegate.h"
#include "screens/home/mavu_conversations_state.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

namespace {

// Measures the client's list model, search and row painting against one shared fixture. The
// fixture fills a test gateway, signs in, loads the conversations into the state, and hangs the
// model and the view on it. main builds it after the application object and before the benchmarks
// run, and they reach it through one static pointer. Since they share the model and its query, a
// benchmark that searches has to clear the query when it ends.
constexpr int kConversations = 1000;

// One signed-in list with every conversation loaded, built once per program.
struct ChatList {
  // Declaration order matters: members are destroyed in reverse, so the view goes before its
  // model, the model before the state, and the services before the store and gateway they were
  // given.
  MavuTestGateway gateway;
  MavuMemorySecureStore store;
  std::shared_ptr<MavuServices> services;
  MavuChatStoreSlots slots;
  std::unique_ptr<MavuChatOperations> chat;
  std::unique_ptr<MavuConversationsState> state;
  std::unique_ptr<MavuChatListModel> model;
  QListView view;

  ChatList() {
    registerAllRoutes(gateway);
    seedOperationsDemoData(gateway);
    MavuServiceModel& people = MavuServiceModel::of(gateway);
    const QStringList words = {QStringLiteral("Привет"), QStringLiteral("фильм"),
                               QStringLiteral("завтра"), QStringLiteral("музыка"),
                               QStringLiteral("ёлка"),   QStringLiteral("встреча")};
    for (int i = 0; i < kConversations; ++i) {
      MavuServiceModel::Conversation chat;
      // For i = 14 the members are 1001 and 1007, then 1005 because 14 divides by 7; as i is even,
      // the last member, 1005, is the sender.
      chat.members = {1001, 1003 + i % 5};
      if (i % 7 == 0) {
        chat.group = true;
        chat.name = QStringLiteral("Группа %1 %2").arg(i).arg(words.at(i % words.size()));
        chat.members.append(1005);
      }
      const qint64 id = people.addConversation(chat).id;
      people.addMessage(id, i % 2 ? 1001 : chat.members.last(),
                        words.at(i % words.size()) + QStringLiteral(" — сообщение %1").arg(i));
    }
    // A random name gives each run a preferences file of its own.
    MavuPreferences::useFileForTesting(
        QDir::temp().filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".ini")));
    services = MavuServices::make(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(services->api());
    mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
    chat = std::make_unique<MavuChatOperations>(services->api());
    state = std::make_unique<MavuConversationsState>(*chat, slots);
    mavuWait(state->reload());
    model = std::make_unique<MavuChatListModel>(*state);
    model->refreshEntries();
    view.setModel(model.get());
    // The view does not take ownership of a delegate, so the parent frees it.
    view.setItemDelegate(new MavuChatRowDelegate(&view));
    view.setUniformItemSizes(false);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(1280, 720);
    view.show();
    // Lets the show and layout events run, so the scroll bar has its range before a benchmark
    // reads it.
    QApplication::processEvents();
  }

  // Made in main and gone before the application object.
  static ChatList*& instance() {
    static ChatList* list = nullptr;
    return list;
  }
  static ChatList& get() { return *instance(); }
};

void BM_ApplyAnswer1000(benchmark::State& state) {
  ChatList& list = ChatList::get();
  // More rows are fine; with too few the loop below does not run.
  if (list.model->rowCount() < kConversations) state.SkipWithError("the list did not load");
  for (auto _ : state) {
    list.model->refreshEntries();
    benchmark::DoNotOptimize(list.model->rowCount());
  }
}
BENCHMARK(BM_ApplyAnswer1000)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke1000(benchmark::State& state) {
  ChatList& list = ChatList::get();
  const QStringList queries = {QStringLiteral("в"), QStringLiteral("вс"), QStringLiteral("вст"),
                               QStringLiteral("вс")};
  int at = 0;
  for (auto _ : state) {
    // The fourth query deletes a letter and the next turn starts again at the first, so no query
    // follows itself.
    list.model->setQuery(queries.at(at++ % queries.size()));
    benchmark::DoNotOptimize(list.model->rowCount());
  }
  list.model->setQuery({});
}
BENCHMARK(BM_SearchKeystroke1000)->Unit(benchmark::kMillisecond);

// The first keystroke after an answer was applied also makes the rows' search
// texts.
void BM_FirstKeystrokeAfterApply1000(benchmark::State& state) {
  ChatList& list = ChatList::get();
  for (auto _ : state) {
    state.PauseTiming();
    list.model->setQuery({});
    // Without a new refresh in each iteration, only the first keystroke would have the search
    // texts to make.
    list.model->refreshEntries();
    state.ResumeTiming();
    list.model->setQuery(QStringLiteral("вс"));
    benchmark::DoNotOptimize(list.model->rowCount());
  }
  list.model->setQuery({});
}
BENCHMARK(BM_FirstKeystrokeAfterApply1000)->Unit(benchmark::kMillisecond);

void BM_ScrolledFrame1280x720(benchmark::State& state) {
  ChatList& list = ChatList::get();
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = list.view.verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    // Steps are pixels, as the view scrolls per pixel: with a maximum of 1000, 970 goes to 67. The
    // 1 avoids a division by zero when nothing scrolls.
    value = (value + 97) % std::max(1, bar->maximum());
    bar->setValue(value);
    list.view.viewport()->render(&frame);
  }
}
BENCHMARK(BM_ScrolledFrame1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin in the QApplication constructor, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto list = std::make_unique<ChatList>();
  ChatList::instance() = list.get();
  benchmark::RunSpecifiedBenchmarks();
  // A widget must not outlive the application object.
  list.reset();
  benchmark::Shutdown();
  return 0;
}
