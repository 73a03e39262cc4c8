// Times one run of the window from outside, as a user sees it, and how
// long its GUI thread takes to answer meanwhile.
//
//   window_probe [-t SECONDS] WINDOW PID [COMMAND...]
//
// WINDOW is the X id of the window (not its frame), PID its process. The
// probe notes the time and the process's CPU time, runs COMMAND (the key
// press that starts the run, e.g. `xdotool key Return`), and from then on
// sends the window a _NET_WM_PING every 20 ms, the message a window manager
// sends to find out whether a window hangs. Qt answers it on the GUI thread,
// between two of its events, by sending it back to the root window, where
// the probe listens: the round trip is how long the GUI thread was busy
// when it came, plus the X server's own few microseconds. The run has
// ended when a top-level window titled "Done" is managed (the box that the
// window shows once its status line says how the run ended). Prints one
// line (with -t, the probe ends after SECONDS instead, to see how an idle
// window answers):
//
//   run_s=S cpu_s=C pings=N lost=L max_ping_ms=M p99_ping_ms=P over_100ms=K peak_mib=R
//
// cpu_s is the user and system time the process spent from the key press to
// the box, peak_mib its peak resident memory so far (the log's text
// included). Linux only (it reads /proc), like the rest of the benchmarks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PING_EVERY = std::chrono::milliseconds(20);
// A run that never ends (the window died, or its box never came).
constexpr auto GIVE_UP = std::chrono::minutes(5);

double seconds_since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// User and system time of the process, in seconds.
double cpu_seconds(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may hold blanks: count from after it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Fields 3 on; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtod(field.c_str(), nullptr);
    if (i == 15) stime = std::strtod(field.c_str(), nullptr);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string window_name(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

// A window that went before the probe asked for its name.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// The peak resident set of the process, in MiB.
double peak_mib(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  double for_seconds = 0;
  if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
    for_seconds = std::strtod(argv[2], nullptr);
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe [-t SECONDS] WINDOW PID [COMMAND...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_probe: can't open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const long pid = std::strtol(argv[2], nullptr, 10);
  const Window root = DefaultRootWindow(display);
  // Qt sends its answers to the pings to the root window's listeners of
  // structure events; a managed window is reparented into its frame, which
  // the root's listeners of substructure events hear of.
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  XSync(display, False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  std::string command;
  for (int i = 3; i < argc; ++i) {
    if (!command.empty()) command += ' ';
    command += argv[i];
  }
  const double cpu_before = cpu_seconds(pid);
  const Clock::time_point start = Clock::now();
  if (!command.empty() && std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "window_probe: \"%s\" failed\n", command.c_str());
    return 1;
  }

  std::vector<Clock::time_point> sent;  // by sequence number
  std::vector<double> answered_ms;
  std::vector<bool> answered;
  Clock::time_point next_ping = Clock::now();
  Clock::time_point done{};
  bool finished = false;
  while (!finished) {
    const Clock::time_point now = Clock::now();
    if (now - start > GIVE_UP) {
      std::fprintf(stderr, "window_probe: no \"Done\" box after %lld s\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(GIVE_UP).count()));
      return 1;
    }
    if (for_seconds > 0 && seconds_since(start, now) >= for_seconds) {
      done = now;
      break;
    }
    if (now >= next_ping) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(ping);
      event.xclient.data.l[1] = CurrentTime;
      event.xclient.data.l[2] = static_cast<long>(window);
      // The sequence number, which the answer carries back unchanged.
      event.xclient.data.l[3] = static_cast<long>(sent.size());
      sent.push_back(Clock::now());
      answered.push_back(false);
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      next_ping += PING_EVERY;
      if (next_ping < now) next_ping = now + PING_EVERY;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping) {
        const auto n = static_cast<std::size_t>(event.xclient.data.l[3]);
        if (n < sent.size() && !answered[n]) {
          answered[n] = true;
          answered_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent[n]).count());
        }
      } else if (event.type == ReparentNotify && event.xreparent.parent != root &&
                 window_name(display, event.xreparent.window) == "Done") {
        done = Clock::now();
        finished = true;
      }
    }
    if (finished) break;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - Clock::now()).count();
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::max<long long>(0, wait)) + 1);
  }
  const double cpu_after = cpu_seconds(pid);
  const double peak = peak_mib(pid);

  // The pings still unanswered when the box came: each has waited since it
  // was sent, which counts as its time so far.
  std::size_t lost = 0;
  std::vector<double> all = answered_ms;
  for (std::size_t n = 0; n < sent.size(); ++n)
    if (!answered[n]) {
      ++lost;
      all.push_back(std::chrono::duration<double, std::milli>(done - sent[n]).count());
    }
  std::sort(all.begin(), all.end());
  const double max_ms = all.empty() ? 0 : all.back();
  const double p99_ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  const auto over = std::count_if(all.begin(), all.end(), [](double ms) { return ms > 100; });
  std::printf(
      "run_s=%.3f cpu_s=%.2f pings=%zu lost=%zu max_ping_ms=%.1f p99_ping_ms=%.1f over_100ms=%lld peak_mib=%.1f\n",
      seconds_since(start, done), cpu_after - cpu_before, sent.size(), lost, max_ms, p99_ms,
      static_cast<long long>(over), peak);
  XCloseDisplay(display);
  return 0;
}
