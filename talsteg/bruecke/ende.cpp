// The exit-code queue on a pipe: one byte per code, at most two bytes in flight.
#include "talsteg/bruecke/ende.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talsteg {

EndeKanal::EndeKanal() noexcept {
  int fd[2];
  if (::pipe2(fd, O_CLOEXEC) == 0) {
    lesen_ = fd[0];
    schreiben_ = fd[1];
    // Two bytes always fit into a pipe, but a writer must never wait, whatever happens.
    ::fcntl(schreiben_, F_SETFL, O_NONBLOCK);
  }
}

EndeKanal::~EndeKanal() {
  if (lesen_ >= 0) ::close(lesen_);
  if (schreiben_ >= 0) ::close(schreiben_);
}

bool EndeKanal::sende(int code) {
  if (schreiben_ < 0) return false;
  int frei = belegt_.load();
  do {
    if (frei >= 2) return false;
  } while (!belegt_.compare_exchange_weak(frei, frei + 1));
  const unsigned char byte = static_cast<unsigned char>(code);
  ssize_t n;
  do {
    n = ::write(schreiben_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    belegt_.fetch_sub(1);
    return false;
  }
  return true;
}

int EndeKanal::nimm() {
  if (lesen_ < 0) return -1;
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(lesen_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return -1;
  belegt_.fetch_sub(1);
  return byte;
}

}  // namespace talsteg
