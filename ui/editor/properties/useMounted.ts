import { useEffect, useRef } from 'react';

/** A ref that is true while the component is mounted: async work checks it before setting state. */
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
