// The two workers: they take requests off their queues, ask the current
// language-model client with a 20 s deadline and put the results on the
// result queues that the main loop waits on.
#include "app/app.h"

#include <condition_variable>
#include <mutex>

namespace app {

namespace {

std::mutex g_tasksMu;
std::condition_variable g_tasksIdle;
int g_tasks = 0;

}  // namespace

TaskToken::TaskToken() : live_(true) {
  std::lock_guard<std::mutex> lock(g_tasksMu);
  ++g_tasks;
}

TaskToken::~TaskToken() {
  if (!live_) return;
  std::lock_guard<std::mutex> lock(g_tasksMu);
  if (--g_tasks == 0) g_tasksIdle.notify_all();
}

bool WaitTasksIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(g_tasksMu);
  return g_tasksIdle.wait_for(lock, timeout, [] { return g_tasks == 0; });
}

std::optional<correction> runCorrection(CompleterRef& ref, correction c) {
  // Counted before the client is read: a core that ends clears its client
  // first, so a call either is counted or finds no client.
  TaskToken busy;
  std::shared_ptr<llm::Completer> client = ref.Load();
  if (!client) return std::nullopt;
  base::Context ctx = base::Context::WithTimeout(base::Context::Background(), kRequestDeadline);
  llm::BothResult r = client->Both(ctx, c.original);
  ctx.Cancel();
  if (r.err) {
    if (base::Is(r.err, llm::ErrSuperseded)) return std::nullopt;
    c.err = r.err;
    return c;
  }
  c.corrected = r.english;
  if (c.lang == "zh") {
    // The input is the Chinese line; the model's is not used.
    c.chinese = c.original;
  } else {
    c.chinese = r.chinese;
    c.uncorrected = c.original == r.english;
  }
  return c;
}

std::optional<llmAction> runAction(CompleterRef& ref, llmAction a) {
  TaskToken busy;
  std::shared_ptr<llm::Completer> client = ref.Load();
  if (!client) return std::nullopt;
  base::Context ctx = base::Context::WithTimeout(base::Context::Background(), kRequestDeadline);
  llm::AnalyzeResult r = client->Analyze(ctx, a.text);
  ctx.Cancel();
  if (r.err) {
    if (base::Is(r.err, llm::ErrSuperseded)) return std::nullopt;
    a.err = r.err;
    return a;
  }
  if (r.text.empty()) {
    a.err = base::NewError("llm: 空响应");
    return a;
  }
  a.text = r.text;
  return a;
}

void llmWorker(CompleterRef& ref, CorrectionQueue& in, CorrectionQueue& out) {
  for (;;) {
    if (std::optional<correction> r = runCorrection(ref, in.Recv())) out.Send(std::move(*r));
  }
}

void llmActionWorker(CompleterRef& ref, ActionQueue& in, ActionQueue& out) {
  for (;;) {
    if (std::optional<llmAction> r = runAction(ref, in.Recv())) out.Send(std::move(*r));
  }
}

}  // namespace app
