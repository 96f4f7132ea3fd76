// Configure-time check that a program can be compiled and linked against
// IPOPT as pkg-config describes it: its flags can name libraries that are
// not installed (Debian's ipopt.pc asks for -llapack -lblas, whose link
// names come with liblapack-dev and libblas-dev, not with IPOPT itself).
#include <IpIpoptApplication.hpp>

int main() {
    const Ipopt::SmartPtr<Ipopt::IpoptApplication> application = IpoptApplicationFactory();
    return application->Initialize() == Ipopt::Solve_Succeeded ? 0 : 1;
}
