// The root of the layer's classes: CObject with run-time class information.
#pragma once

#include "platform/core/types.h"

class CObject;

// --- Run-time class information ------------------------------------------------------------------
struct CRuntimeClass {
    // The name comes from the IMPLEMENT macros, which stringize the class name.
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    CObject* (*m_pfnCreateObject)();
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    // Null for classes made with IMPLEMENT_DYNAMIC, which store no factory.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};
#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())
// Uses override, so it only compiles inside a class derived from CObject, and leaves the following
// members public.
#define DECLARE_DYNAMIC(class_name)                                                                                    \
public:                                                                                                                \
    static const CRuntimeClass* GetThisClass();                                                                        \
    const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(class_name)                                                                                  \
    DECLARE_DYNAMIC(class_name)                                                                                        \
    static CObject* CreateObject();
// The record is a function-local static built on the first call; its base pointer comes from the
// base's GetThisClass, forming the chain IsDerivedFrom walks.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                                 \
    const CRuntimeClass* class_name::GetThisClass()                                                                    \
    {                                                                                                                  \
        static const CRuntimeClass rc{#class_name, base_class_name::GetThisClass(), nullptr};                          \
        return &rc;                                                                                                    \
    }                                                                                                                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return GetThisClass(); }
// Needs a default constructor, since CreateObject calls new class_name with no arguments.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                               \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    const CRuntimeClass* class_name::GetThisClass()                                                                    \
    {                                                                                                                  \
        static const CRuntimeClass rc{#class_name, base_class_name::GetThisClass(), &class_name::CreateObject};        \
        return &rc;                                                                                                    \
    }                                                                                                                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return GetThisClass(); }

class CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Goes through the virtual GetRuntimeClass; a class without its own IMPLEMENT macro reports
    // its nearest ancestor's record.
    BOOL IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }
};
