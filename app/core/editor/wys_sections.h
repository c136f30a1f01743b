#pragma once
// The editor pane's section and block-order commands: column and free sections, dissolving
// one, saving a free section as a JSON Canvas file and moving the caret's block up or down, each
// through the controller's command wrapper (which gives the editor back its focus and selection
// first) to the attached editor state. The controller owns it.
namespace zd {

class WysController;

class WysSections {
public:
    explicit WysSections(WysController &controller) : m_controller(controller) {}
    WysSections(const WysSections &) = delete;
    WysSections &operator=(const WysSections &) = delete;

    void makeSection(int columns);
    void makeFreeSection();
    void dissolveCurrentSection();
    void exportCurrentSectionJsonCanvas();
    bool canMakeFreeSection() const;
    void moveBlockUp();
    void moveBlockDown();

private:
    WysController &m_controller;
};

} // namespace zd
