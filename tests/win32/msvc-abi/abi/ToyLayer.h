#pragma once
// A layer in the Microsoft C++ ABI over the C engine: a status returned by
// value, an object passed by value, a node base class with virtual
// operations that a module overrides.
#ifdef TOY_LAYER_BUILDING
#define TOY_LAYER_API __declspec(dllexport)
#else
#define TOY_LAYER_API __declspec(dllimport)
#endif

// User-declared constructors make it a non-aggregate, so this ABI returns it
// through a hidden pointer rather than in EAX, unlike mingw's.
class TOY_LAYER_API ToyStatus {
public:
    ToyStatus() : code_(0) {}
    ToyStatus(int code) : code_(code) {}  // NOLINT: implicit by design
    int code() const { return code_; }
    bool ok() const { return code_ == 0; }
    static ToyStatus failure(const char* why);

private:
    int code_;
};

// Has a destructor, so it is passed by value in the caller's argument area.
class TOY_LAYER_API ToyObject {
public:
    explicit ToyObject(int id);
    ToyObject(const ToyObject& other);
    ~ToyObject();
    int id() const;

private:
    int id_;
};

class TOY_LAYER_API ToyNode {
public:
    ToyNode();
    virtual ~ToyNode();
    virtual ToyStatus compute(double in, double& out);
    virtual const char* kind() const;

private:
    ToyNode(const ToyNode&) = delete;
    ToyNode& operator=(const ToyNode&) = delete;
};

typedef void* (*ToyCreator)();

TOY_LAYER_API ToyStatus toyRegisterNode(const char* name, ToyCreator creator);
TOY_LAYER_API ToyStatus toyDeregisterNode(const char* name);
TOY_LAYER_API void toyNote(const char* text);
