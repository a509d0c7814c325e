/*
 * Implements printf-style formatting over a caller-supplied Put callback. Literal stretches of the
 * format go to Put directly, while padding, digits and single characters collect in Output's
 * 64-byte run and go out in batches. Format walks the format once, reads flags, width and 'l' for
 * each '%', and sends numbers to EmitNumber and strings to EmitText. Finish must come last so the
 * final run is sent and counted.
 */
#include "text_format.h"

namespace text_format {

namespace {

// Characters gather in a run that goes to `put` when full and at the end.
class Output {
 public:
  Output(Put put, void* context) : put_(put), context_(context) {}

  void Character(char character) {
    // The run is flushed only when another character needs room, so the last run always waits for
    // Text or Finish.
    if (used_ == static_cast<int>(sizeof run_)) Flush();
    run_[used_++] = character;
  }
  void Repeat(char character, int times) {
    while (times-- > 0) Character(character);
  }
  // Text that is already in memory goes over as it is, after what came before it.
  void Text(const char* text, int length) {
    // Buffered padding must reach Put before this text, or the two would arrive out of order.
    Flush();
    if (length > 0) put_(text, length, context_);
    count_ += length;
  }
  int Finish() {
    Flush();
    return count_;
  }

 private:
  void Flush() {
    if (used_ > 0) put_(run_, used_, context_);
    count_ += used_;
    used_ = 0;
  }

  Put put_;
  void* context_;
  int count_ = 0;
  int used_ = 0;
  char run_[64];
};

struct Field {
  int width = 0;
  bool left = false;
  bool zero = false;
};

void EmitText(Output& out, const char* text, const Field& field) {
  int length = 0;
  while (text[length] != '\0') ++length;
  // A text longer than the width gives a negative count, which Repeat ignores, so width never
  // truncates.
  if (!field.left) out.Repeat(' ', field.width - length);
  out.Text(text, length);
  if (field.left) out.Repeat(' ', field.width - length);
}

// `unsigned long` keeps the arithmetic at the CPU's word size: no 64-bit division on the console.
void EmitNumber(Output& out, unsigned long magnitude, bool negative, unsigned base, bool upper,
                const Field& field) {
  // Three characters per byte exceed any decimal or hex length, for example 20 decimal digits for
  // 8 bytes against room for 24.
  char digits[3 * sizeof magnitude];
  int count = 0;
  // The do-while emits "0" for a zero magnitude.
  do {
    const unsigned digit = static_cast<unsigned>(magnitude % base);
    digits[count++] =
        static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10);
    magnitude /= base;
  } while (magnitude != 0);
  const int length = count + (negative ? 1 : 0);
  // The sign goes before zero padding, so -5 with "%04d" has length 2 and prints "-005"; '-' wins
  // over '0'.
  if (!field.left && !field.zero) out.Repeat(' ', field.width - length);
  if (negative) out.Character('-');
  if (!field.left && field.zero) out.Repeat('0', field.width - length);
  while (count > 0) out.Character(digits[--count]);
  if (field.left) out.Repeat(' ', field.width - length);
}

}  // namespace

int Format(Put put, void* context, const char* format, va_list arguments) {
  Output out{put, context};
  const char* at = format;
  while (*at != '\0') {
    if (*at != '%') {
      const char* text = at;
      while (*at != '\0' && *at != '%') ++at;
      out.Text(text, static_cast<int>(at - text));
      continue;
    }
    const char* start = at++;
    Field field;
    for (;; ++at) {
      if (*at == '-') {
        field.left = true;
      } else if (*at == '0') {
        field.zero = true;
      } else {
        break;
      }
    }
    while (*at >= '0' && *at <= '9') field.width = field.width * 10 + (*at++ - '0');
    const bool isLong = *at == 'l';
    if (isLong) ++at;
    switch (*at) {
      case 'd':
      case 'i': {
        const long value = isLong ? va_arg(arguments, long) : va_arg(arguments, int);
        const unsigned long magnitude =
            value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        EmitNumber(out, magnitude, value < 0, 10, false, field);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const unsigned long value =
            isLong ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned);
        EmitNumber(out, value, false, *at == 'u' ? 10 : 16, *at == 'X', field);
        break;
      }
      case 'c': {
        if (!field.left) out.Repeat(' ', field.width - 1);
        out.Character(static_cast<char>(va_arg(arguments, int)));
        if (field.left) out.Repeat(' ', field.width - 1);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        EmitText(out, text != nullptr ? text : "(null)", field);
        break;
      }
      case '%':
        out.Character('%');
        break;
      default:
        // Not a conversion this formatter knows: shown as written.
        for (const char* c = start; c != at; ++c) out.Character(*c);
        // A lone '%' at the end returns here, because the ++at below would step past the
        // terminator.
        if (*at == '\0') return out.Finish();
        out.Character(*at);
        break;
    }
    ++at;
  }
  return out.Finish();
}

}  // namespace text_format
