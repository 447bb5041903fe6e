// The frame of an import program: one object holds every variable of the
// program, its main body and its subroutines are member functions of it, and
// subroutines are entered with GOSUB and left with RETURN through a return
// stack of eight levels.
//
// GOSUB is `gosub(&Program::sub, "sub")`; RETURN is returning from the
// subroutine's function, from any point. Subroutines take no arguments and
// give no results: they read and set the frame's members. The first
// statement of every subroutine is its guard `subroutine("sub")`, which ends
// the program with "subr_fall_through" when the subroutine was entered other
// than by gosub (a direct call). A program looks like this:
//
//   class PaymentsImport : public tp::ProgramFrame<PaymentsImport> {
//    public:
//     void main_body() {
//       gosub(&PaymentsImport::read_syskeys, "read_syskeys");
//       ...
//       fw::finish(0);
//     }
//    private:
//     void read_syskeys() {
//       subroutine("read_syskeys");
//       if (import_dir_[0] == '\0') return;   // RETURN
//       ...
//     }
//     char import_dir_[62] = {};
//   };
//
//   int cbpmtif(int argc, char** argv) {
//     PaymentsImport program(argc, argv);
//     return program.run(&PaymentsImport::main_body);
//   }
//
// The main body runs at level 0 and ends through fw::finish; returning from
// it is a RETURN with no open GOSUB.
#ifndef TP_PROGRAMS_PROGRAM_FRAME_H_
#define TP_PROGRAMS_PROGRAM_FRAME_H_

namespace tp {

// Open GOSUBs allowed at once.
inline constexpr int kGosubLevels = 8;

// The return stack's bookkeeping, shared by every program frame.
class GosubStack {
 public:
  // Number of GOSUBs open (0 in the main body).
  int level() const { return level_; }

  // The start of a GOSUB to the subroutine `name`: at level 8 ends the
  // program with the text of "call_nesting" before anything of the
  // subroutine runs; otherwise the level goes up by 1.
  void gosub_enter(const char* name);
  // RETURN: at level 0 ends the program with the text of "call_unnesting";
  // otherwise the level goes down by 1.
  void gosub_return();
  // The guard that opens subroutine `name`: ends the program with the text of
  // "subr_fall_through" (with `name`) unless a gosub to `name` has just
  // started.
  void subroutine(const char* name);

 private:
  int level_ = 0;
  const char* entering_ = nullptr;  // the subroutine a gosub is entering
};

// The base of a program's frame (CRTP: `Program` derives from
// ProgramFrame<Program>).
template <class Program>
class ProgramFrame : public GosubStack {
 public:
  using Subroutine = void (Program::*)();

  // Runs the main body at level 0. The main body ends the program through
  // fw::finish or fw::aborterr; when it returns, that is a RETURN without an
  // open GOSUB ("call_unnesting"). Never returns normally.
  int run(Subroutine main_body) {
    (static_cast<Program*>(this)->*main_body)();
    gosub_return();
    return 1;
  }

 protected:
  // GOSUB `sub`, whose guard names it `name`. After the subroutine returns the
  // caller continues with every member as the subroutine left it.
  void gosub(Subroutine sub, const char* name) {
    gosub_enter(name);
    (static_cast<Program*>(this)->*sub)();
    gosub_return();
  }
};

}  // namespace tp

#endif  // TP_PROGRAMS_PROGRAM_FRAME_H_
